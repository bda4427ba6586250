/*
 * Builds a software rendering context, gives it its default state and takes it apart again.
 * InitContextEarly allocates the arrays and installs the context's procedures; ResetContextState
 * then writes defaults and derived scales into those arrays, so it must come second.
 * ApplyColorScales multiplies default colours in place and therefore belongs once after a reset.
 * FreeContextState serves both as the destroy procedure and as the cleanup of a failed
 * InitContextEarly, so it has to cope with a half-built context. The GL entries at the end work on
 * the current context and share the BeginMode test.
 */
#include "context/context_state.h"

#include <cstring>

#include "codegen/codegen_context_state.h"
#include "codegen/mmx_detect.h"
#include "codegen/vertex_proc_cache.h"
#include "context/attrib_stack.h"
#include "context/float_bits.h"
#include "context/gl_error.h"
#include "context/nop_proc.h"
#include "dlist/list_context_state.h"
#include "frame/thread_state.h"
#include "geometry/geometry_context_state.h"
#include "geometry/vertex_arrays.h"
#include "include/gl_enums.h"
#include "include/texture_memory.h"
#include "texture/texture_context_state.h"

const char* const SoftwareVendor = "Marlowe";
const char* const SoftwareRenderer = "Generic";
const char* const SoftwareRendererMMX = "Generic/MMX";
const char* const SoftwareVersion = "1.1.0 Marlowe";
const char* const SoftwareExtensions =
    "GL_EXT_abgr GL_EXT_bgra GL_EXT_compiled_vertex_array GL_EXT_packed_pixels GL_EXT_paletted_texture "
    "GL_EXT_shared_texture_palette GL_EXT_vertex_array GL_SGI_cull_vertex GL_SGI_index_array_formats "
    "GL_SGI_index_func GL_SGI_index_material GL_SGI_index_texture GL_WIN_swap_hint ";

// Holds the place in a procedure slot until a real one is installed, so a call through the slot
// does nothing instead of jumping through null.
void NopProc(GLContext*) {}

namespace {

// The unit constants, taken from their bit patterns so that no compiler
// rounding can change them.
const uint32_t NumericConstantBits[8] = {
    0x3F000000,  // 0.5
    0x3F800000,  // 1.0
    0x437F0000,  // 255.0
    0x3B808081,  // 1/255
    0x477FFF00,  // 65535.0
    0x37800080,  // 1/65535
    0x4F7FFFF7,  // 4294964992.0, the unsigned-int maximum
    0x2F800005,  // its reciprocal
};

// Each pool's byte size is this capacity times the element size plus 32 bytes of room for
// alignment: 1000 * 4 + 32 = 4032 and 1000 * 8 + 32 = 8032. Change the three together.
const uint32_t ConstantPoolCapacity = 1000;
const uint32_t FloatPoolBytes = 4032;
const uint32_t DoublePoolBytes = 8032;
const uint32_t CodegenSizeTable[11] = {4, 1024, 4, 256, 40, 4096, 2048, 40, 16384, 20, 1024};

// The alignment must be a power of two, since the low bits are cleared with a mask. For 32,
// address 0x1005 becomes 0x1020 and 0x1020 stays. The result can lie up to alignment - 1 bytes
// into the block, so the original pointer has to be kept for freeing.
template <typename T>
T* AlignUp(void* p, uintptr_t alignment) {
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + alignment - 1) & ~(alignment - 1));
}

DispatchBlock* ContextDispatch(GLContext* gc) { return &gc->Dispatch; }

template <typename T>
T* CallocArray(GLContext* gc, int32_t count) {
    return static_cast<T*>(gc->Services.Calloc(gc, count, sizeof(T)));
}

// RawBlock is what gets freed and Block is the 32-byte aligned start inside it. Count and Capacity
// are set even when the allocation fails, so the caller has to act on the false result.
bool AllocConstantPool(GLContext* gc, ConstantPool& pool, uint32_t bytes) {
    pool.RawBlock = gc->Services.Alloc(gc, bytes);
    pool.Block = pool.RawBlock ? AlignUp<void>(pool.RawBlock, 32) : nullptr;
    pool.Count = 0;
    pool.Capacity = ConstantPoolCapacity;
    return pool.RawBlock != nullptr;
}

void FreeBlock(GLContext* gc, void* block) { gc->Services.Free(gc, block); }

// Frees the entries and then the slot array, passing null slots to Services.Free as well. Per-push
// arrays hanging off an entry are not followed, so for the server stack FreeAttribStack has to run
// first.
void FreeAttribStackEntries(GLContext* gc, void** base, int32_t depth) {
    if (!base) return;
    for (int32_t i = 0; i < depth; ++i) FreeBlock(gc, base[i]);
    FreeBlock(gc, base);
}

}  // namespace

// The window bias and the limits in Constants must be set beforehand, since they size the arrays.
// On failure it has already run FreeContextState when it returns false.
bool InitContextEarly(GLContext* gc) {
    ContextConstants& c = gc->Constants;
    c.WindowBiasXf = static_cast<float>(c.WindowBiasX);
    c.WindowBiasYf = static_cast<float>(c.WindowBiasY);
    // The Numeric names index both tables, so NumericConstantBits must keep their order. The other
    // six values are filled in by ResetContextState.
    gc->NumericConstants[NumericHalf] = FromBits(NumericConstantBits[NumericHalf]);
    gc->NumericConstants[NumericOne] = FromBits(NumericConstantBits[NumericOne]);

    gc->EntryProcs.CopyContextProc = RestoreAttribGroups;
    gc->EntryProcs.DestroyContextProc = FreeContextState;
    gc->EntryProcs.GetDispatchProc = ContextDispatch;
    gc->EntryProcs.UnnamedProc1 = NopProc;
    gc->EntryProcs.UnnamedProc2 = NopProc;
    gc->Procs.ColorMaterialPicker = NopProc;
    gc->Procs.ColorChangedProc = NopProc;

    bool ok = true;
    gc->Attrib.Lighting.LightSources = CallocArray<LightSource>(gc, c.MaxLights);
    gc->LightingDerived.SpecularTables = nullptr;
    gc->LightingDerived.LightRecords = CallocArray<LightRecord>(gc, c.MaxLights);
    // The slots must start out null: the push entries read a null slot as one without an entry
    // yet, and FreeAttribStack stops at the first null.
    gc->AttribStackBase = CallocArray<AttribStackEntry*>(gc, c.MaxAttribStackDepth);
    gc->ClientAttribStackBase = CallocArray<ClientAttribStackEntry*>(gc, c.MaxClientAttribStackDepth);
    gc->Select.NameStackBase = CallocArray<uint32_t>(gc, c.MaxNameStackDepth);
    gc->Span.SpanColors = CallocArray<float[4]>(gc, SpanMaxPixels);
    gc->Span.SpanDestColors = CallocArray<float[4]>(gc, SpanMaxPixels);
    gc->Span.SpanMask = CallocArray<uint32_t>(gc, SpanMaskWords);
    // Tested after all eight allocations have been tried, so each pointer holds either a block or
    // null if the cleanup below runs.
    ok = ok && gc->Attrib.Lighting.LightSources && gc->LightingDerived.LightRecords && gc->AttribStackBase &&
         gc->ClientAttribStackBase && gc->Select.NameStackBase && gc->Span.SpanColors && gc->Span.SpanDestColors &&
         gc->Span.SpanMask;

    // The call stands left of the && here and in the steps below, so each one runs even after an
    // earlier failure and FreeContextState finds them all attempted.
    ok = InitTextureState(gc) && ok;
    ok = AllocClipPlanes(gc) && ok;
    ok = InitPixelState(gc) && ok;

    gc->Procs.ArenaCreateProc = CreateArena;
    gc->Procs.ArenaDestroyProc = DestroyArena;
    gc->Procs.ArenaAllocProc = ArenaAlloc;
    gc->Procs.ArenaResetProc = ResetArena;
    memcpy(gc->CodegenSizes, CodegenSizeTable, sizeof CodegenSizeTable);

    ok = AllocCodegenMemory(gc) && ok;

    ok = AllocVertexProcCache(gc) && ok;

    ok = AllocConstantPool(gc, gc->CodegenState.FloatConstPool, FloatPoolBytes) && ok;
    ok = AllocConstantPool(gc, gc->CodegenState.DoubleConstPool, DoublePoolBytes) && ok;
    ok = InitListState(gc) && ok;
    if (!ok) FreeContextState(gc);
    return ok;
}

namespace {

void SetColor(float* out, float r, float g, float b, float a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// Reads the window bias and SubpixelEpsilon, so ResetContextState has to compute the epsilon
// first.
void ResetCurrentGroup(GLContext* gc) {
    CurrentAttribs& cur = gc->Attrib.Current;
    const bool rgba = gc->Visual.RgbaMode != 0;
    VertexRecord& raster = cur.RasterPos;
    raster = {};
    raster.Window[0] = gc->Constants.WindowBiasXf;
    // GL's y = 0 is the bottom edge. With inverted rows and a height of 480 that edge would be row
    // 480, one past the last; taking off the epsilon puts it just inside row 479.
    raster.Window[1] = gc->YInverted
                           ? static_cast<float>(gc->Constants.WindowHeight) - gc->Constants.SubpixelEpsilon +
                                 gc->Constants.WindowBiasYf
                           : gc->Constants.WindowBiasYf;
    raster.Clip[3] = 1.0f;
    raster.Tex[3] = 1.0f;
    // Points into this same record, so it is set after the record has been cleared.
    raster.ColorPtr = raster.FrontColor;
    if (rgba)
        SetColor(raster.FrontColor, 1, 1, 1, 1);
    else
        raster.FrontColor[0] = 1.0f;
    cur.RasterPosValid = 1;
    cur.CurrentEdgeFlag = 1;
    SetColor(cur.CurrentUserColor, 1, 1, 1, 1);
    cur.CurrentIndex = 1.0f;
    // CurrentUserColor stays white and unscaled in both modes. CurrentColor is the working copy,
    // which ApplyColorScales multiplies in RGBA mode; in index mode its first element carries the
    // index 1.
    if (rgba)
        memcpy(cur.CurrentColor, cur.CurrentUserColor, sizeof cur.CurrentColor);
    else
        SetColor(cur.CurrentColor, 1.0f, 0, 0, 0);
    cur.CurrentPackedColor = 0xFFFFFFFF;
}

void ResetMaterial(MaterialState& m) {
    m = {};
    SetColor(m.Ambient, 0.2f, 0.2f, 0.2f, 1.0f);
    SetColor(m.Diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
    SetColor(m.Specular, 0, 0, 0, 1);
    SetColor(m.Emission, 0, 0, 0, 1);
    m.Shininess = 0;
    m.AmbientIndex = 0;
    m.DiffuseIndex = 1;
    m.SpecularIndex = 1;
}

// Light 0 starts with white diffuse and specular, the others with black. A w of 0 in the position
// makes the light directional, and the 180 degree cutoff means no spot cone.
void ResetLight(LightSource& l, bool first) {
    l = {};
    SetColor(l.Ambient, 0, 0, 0, 1);
    const float on = first ? 1.0f : 0.0f;
    SetColor(l.Diffuse, on, on, on, 1);
    SetColor(l.Specular, on, on, on, 1);
    SetColor(l.Position, 0, 0, 1, 0);
    SetColor(l.EyePosition, 0, 0, 1, 0);
    SetColor(l.SpotDirection, 0, 0, -1, 0);
    l.SpotExponent = 0;
    l.SpotCutoff = 180.0f;
    l.ConstantAttenuation = 1;
    l.LinearAttenuation = 0;
    l.QuadraticAttenuation = 0;
}

// Derived terms start at the values that mean "not computed yet".
void ResetDerivedMaterial(MaterialDerived& d) {
    // A valid shininess runs from 0 to 128, so -1 matches none and the first comparison with the
    // cache must miss.
    d.CachedShininess = -1.0f;
    d.SpecularValues = nullptr;
    d.SpecularThreshold = 0;
    d.SpecularScale = 0;
}

// Writes through LightSources and LightRecords, which must have been allocated with MaxLights
// elements.
void ResetAttribGroups(GLContext* gc) {
    AttribState& a = gc->Attrib;
    const PixelModeRecord& visual = gc->Visual;

    ResetCurrentGroup(gc);
    // This and the other brace lists below fill members by position, so they depend on the member
    // order of their structs.
    a.Point = {1.0f, 1.0f, 1};
    a.Line = {1.0f, 1.0f, 1, 0xFFFF, 1};
    a.Polygon = {GL_FILL, GL_FILL, GL_BACK, GL_CCW, 0.0f, 0.0f};
    memset(a.PolygonStipple, 0xFF, sizeof a.PolygonStipple);

    LightingAttribs& l = a.Lighting;
    l.ColorMaterialFace = GL_FRONT_AND_BACK;
    l.ColorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
    l.IndexMaterialFace = GL_FRONT_AND_BACK;
    l.IndexMaterialMode = GL_INDEX_OFFSET;
    l.ShadeModel = GL_SMOOTH;
    l.LightModelState = {};
    SetColor(l.LightModelState.Ambient, 0.2f, 0.2f, 0.2f, 1.0f);
    ResetMaterial(l.FrontMaterial);
    ResetMaterial(l.BackMaterial);
    for (int32_t i = 0; i < gc->Constants.MaxLights; ++i) {
        ResetLight(l.LightSources[i], i == 0);
        LightRecord& record = gc->LightingDerived.LightRecords[i];
        record = {};
        // Record i stays tied to light i. Restoring the lighting group copies the lights' contents
        // into this same array, so the pointer holds across a pop.
        record.LightSourcePtr = &l.LightSources[i];
        record.CachedSpotExponent = -1.0f;
    }
    ResetDerivedMaterial(gc->LightingDerived.FrontMaterialDerived);
    ResetDerivedMaterial(gc->LightingDerived.BackMaterialDerived);
    gc->LightingDerived.EnabledLights = nullptr;

    FogAttribs& f = a.Fog;
    f = {};
    f.FogMode = GL_EXP;
    f.FogDensity = 1.0f;
    f.FogStart = 0.0f;
    f.FogEnd = 1.0f;
    f.FogEndMinusStartRecip = 1.0f;  // what the fog entry derives from start 0 and end 1

    a.Depth = {GL_LESS, 1, 1.0};
    SetColor(a.AccumClearColor, 0, 0, 0, 0);

    // Eight bits give 0xFF and none give 0. Depths of 16 and above take the fixed value, which
    // also keeps the shift count from reaching the width of the type. The result serves as both
    // masks of the group.
    const uint16_t stencilMask =
        visual.StencilBits >= 16 ? 0xFFFF : static_cast<uint16_t>((1u << visual.StencilBits) - 1);
    a.Stencil = {GL_ALWAYS, 0, 0, stencilMask, stencilMask, GL_KEEP, GL_KEEP, GL_KEEP};

    a.Enable = {};
    a.Enable.EnableFlags = 0x8;  // dithering

    ColorBufferAttribs& cb = a.Color;
    cb = {};
    cb.AlphaFunc = GL_ALWAYS;
    cb.BlendSrc = GL_ONE;
    cb.BlendDst = GL_ZERO;
    cb.IndexFunc = GL_ALWAYS;
    cb.LogicOp = GL_COPY;
    const ColorBuffer* front = gc->BufferControl.FrontColorBuffer;
    // An index visual with a RedMax of 255 gets 0xFF, so each index bit can be written. RGBA
    // visuals, and contexts without a front buffer yet, get 0.
    cb.IndexWriteMask = visual.IndexMode && front ? static_cast<uint32_t>(front->RedMax) : 0;
    memset(cb.ColorWriteMask, 1, sizeof cb.ColorWriteMask);
    cb.DrawBuffer = cb.DrawBufferRequested = visual.DoubleBuffered ? GL_BACK : GL_FRONT;

    a.Hints = {GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0};
    a.ListBase = 0;
}

}  // namespace

// Needs the arrays from InitContextEarly and nonzero colour, depth and buffer scales, because it
// divides by them. Constants and scales come first, then the attribute defaults that read them.
void ResetContextState(GLContext* gc) {
    ContextConstants& c = gc->Constants;
    gc->IdentityStrings[0] = SoftwareVendor;
    gc->IdentityStrings[1] = UseMMXForContext(gc) ? SoftwareRendererMMX : SoftwareRenderer;
    gc->IdentityStrings[2] = SoftwareVersion;
    gc->IdentityStrings[3] = SoftwareExtensions;

    for (uint32_t i = Numeric255; i <= NumericUintMaxRecip; ++i)
        gc->NumericConstants[i] = FromBits(NumericConstantBits[i]);
    // A size set earlier is kept and 0 selects 256. This has to precede AlphaTableScale, which
    // maps the largest alpha to the last table entry: 255 / 255 = 1 for 256 entries and an alpha
    // scale of 255.
    if (c.AlphaTableSize == 0) c.AlphaTableSize = 256;

    ColorBuffer& front = gc->FrontBuffer;
    front.RedScaleRecip = 1.0f / front.RedScale;
    front.GreenScaleRecip = 1.0f / front.GreenScale;
    front.BlueScaleRecip = 1.0f / front.BlueScale;
    front.AlphaScaleRecip = 1.0f / front.AlphaScale;
    c.AlphaTableScale = static_cast<float>(c.AlphaTableSize - 1) / front.AlphaScale;
    c.ColorScaleRecip.Red = 1.0f / c.ColorScale.Red;
    c.ColorScaleRecip.Green = 1.0f / c.ColorScale.Green;
    c.ColorScaleRecip.Blue = 1.0f / c.ColorScale.Blue;
    c.ColorScaleRecip.Alpha = 1.0f / c.ColorScale.Alpha;
    c.DepthMaxRecip = 1.0f / c.DepthMax;
    // Converts a colour in the context's scale straight to buffer units: with scales 255 and 31
    // the factor is 31/255, so 255 becomes 31.
    c.ColorToBufferScale.Red = c.ColorScaleRecip.Red * front.RedScale;
    c.ColorToBufferScale.Green = c.ColorScaleRecip.Green * front.GreenScale;
    c.ColorToBufferScale.Blue = c.ColorScaleRecip.Blue * front.BlueScale;
    c.ColorToBufferScale.Alpha = c.ColorScaleRecip.Alpha * front.AlphaScale;
    // A float holds 24 significant bits, so a maximum such as 0xFFFFFFFF would be rounded before
    // the multiplication. In long double it stays exact and the product is rounded to float once.
    c.DepthToBufferScale = static_cast<float>(static_cast<long double>(gc->DepthBufferObj.DepthBufferMax) *
                                              static_cast<long double>(c.DepthMaxRecip));

    // Must follow the loop that fills NumericConstants. Entry 255 comes out as 1 and entry 128 as
    // about 0.502.
    const float ubyteRecip = gc->NumericConstants[NumericUbyteRecip];
    for (int i = 0; i < 256; ++i) gc->UbyteToFloat[i] = static_cast<float>(i) * ubyteRecip;

    // The finest step that still moves a biased window coordinate.
    float epsilon = 1.0f;
    for (;;) {
        // The volatile store forces the sum to float precision; a value kept in a wider register
        // would compare unequal for longer and give too small a step. For a bias of 8192 the loop
        // ends at 1/1024, because adding half of that rounds back to 8192.
        volatile float moved = c.WindowBiasXf + epsilon * 0.5f;
        if (moved == c.WindowBiasXf) break;
        epsilon *= 0.5f;
    }
    c.SubpixelEpsilon = epsilon;
    c.HalfMinusEpsilon = 0.5f - epsilon;

    // The entries below take 1 as being between glBegin and glEnd, so with 2 they go ahead.
    gc->BeginMode = 2;
    // Top equal to base means empty, and a pop then reports underflow. Entries already made stay
    // in their slots and are reused by later pushes.
    gc->AttribStackTop = gc->AttribStackBase;
    gc->ClientAttribStackTop = gc->ClientAttribStackBase;
    // Sets the ten low marks, which cover each DirtyBits value in the attribute groups' table.
    gc->DirtyBits = 0x3FF;
    gc->TableDirtyBits = 0xFFFFFFFF;

    ResetAttribGroups(gc);

    gc->RenderMode = GL_RENDER;
    gc->Select.NameStackTop = gc->Select.NameStackBase;
    gc->Select.SelectHitOpen = 0;

    InitColorTables(gc);
    InitEvaluatorState(gc);
    DefaultTextureState(gc);
    InitTransformState(gc);
    CreateSpecularCache(gc);
    InitVertexArrayProcs(gc);
    InitClientArrayDefaults(gc);
    EnableVertexBatch(gc);
}

namespace {

void ScaleChannels(const ContextConstants& c, float* color) {
    color[0] *= c.ColorScale.Red;
    color[1] *= c.ColorScale.Green;
    color[2] *= c.ColorScale.Blue;
    color[3] *= c.ColorScale.Alpha;
}

}  // namespace

// Light colours and the model's ambient carry the scale, while material ambient, diffuse and
// specular stay unscaled, because lighting multiplies the two: 255 * 0.8 = 204, scaled once.
// Emission is added without a light, so it needs the scale itself. A second call would scale
// everything again.
void ApplyColorScales(GLContext* gc) {
    const ContextConstants& c = gc->Constants;
    AttribState& a = gc->Attrib;
    // In index mode the first element is a colour index, which must not be multiplied.
    if (gc->Visual.RgbaMode) {
        ScaleChannels(c, a.Current.RasterPos.FrontColor);
        ScaleChannels(c, a.Current.CurrentColor);
    }
    ScaleChannels(c, a.Lighting.LightModelState.Ambient);
    for (int32_t i = 0; i < c.MaxLights && a.Lighting.LightSources; ++i) {
        LightSource& l = a.Lighting.LightSources[i];
        ScaleChannels(c, l.Ambient);
        ScaleChannels(c, l.Diffuse);
        ScaleChannels(c, l.Specular);
    }
    ScaleChannels(c, a.Lighting.FrontMaterial.Emission);
    ScaleChannels(c, a.Lighting.BackMaterial.Emission);
}

int32_t FreeContextState(GLContext* gc) {
    CodegenState& cg = gc->CodegenState;
    // The raw pointer is the one the allocator returned; Block may lie a few bytes further in.
    FreeBlock(gc, cg.DoubleConstPool.RawBlock);
    FreeBlock(gc, cg.FloatConstPool.RawBlock);
    cg.DoubleConstPool = cg.FloatConstPool = {};
    FreeVertexProcCache(gc);
    FreeCodegenMemory(gc);

    // Comes before the slot arrays are freed, since the per-push arrays can be reached through the
    // entries alone. It leaves the server slots null, so the next call has just the slot array
    // left to free there, while for the client stack it frees the entries too.
    FreeAttribStack(gc);
    FreeAttribStackEntries(gc, reinterpret_cast<void**>(gc->AttribStackBase), gc->Constants.MaxAttribStackDepth);
    FreeAttribStackEntries(gc, reinterpret_cast<void**>(gc->ClientAttribStackBase),
                           gc->Constants.MaxClientAttribStackDepth);
    gc->AttribStackBase = gc->AttribStackTop = nullptr;
    gc->ClientAttribStackBase = gc->ClientAttribStackTop = nullptr;

    FreeBlock(gc, gc->Attrib.Lighting.LightSources);
    gc->Attrib.Lighting.LightSources = nullptr;
    // A spot light holds a reference on its exponent's table.
    if (LightRecord* records = gc->LightingDerived.LightRecords)
        for (int32_t i = 0; i < gc->Constants.MaxLights; ++i) ReleaseSpecularTable(gc, records[i].SpotTableRef);
    // Has to wait for the loop above, which reads the table references out of these records.
    FreeBlock(gc, gc->LightingDerived.LightRecords);
    gc->LightingDerived.LightRecords = nullptr;
    FreeBlock(gc, gc->Select.NameStackBase);
    gc->Select.NameStackBase = gc->Select.NameStackTop = nullptr;
    FreeBlock(gc, gc->Attrib.Transform.ClipPlanes);
    gc->Attrib.Transform.ClipPlanes = nullptr;

    MatrixStacks& m = gc->MatrixStacks;
    FreeBlock(gc, m.ModelviewStackBase);
    FreeBlock(gc, m.ProjectionStackBase);
    FreeBlock(gc, m.TextureStackBase);
    FreeBlock(gc, m.ClipVertexPool);
    // Clears the whole struct, so no pointer into the freed stacks stays behind in it.
    m = {};

    FreeBlock(gc, gc->Span.SpanColors);
    FreeBlock(gc, gc->Span.SpanDestColors);
    FreeBlock(gc, gc->Span.SpanMask);
    gc->Span.SpanColors = gc->Span.SpanDestColors = nullptr;
    gc->Span.SpanMask = nullptr;
    FreeBlock(gc, gc->FrontBuffer.AlphaTestTable);
    gc->FrontBuffer.AlphaTestTable = nullptr;
    FreeBlock(gc, gc->FrontBuffer.IndexTestTable);
    gc->FrontBuffer.IndexTestTable = nullptr;

    FreeColorTables(gc);
    FreeEvaluatorState(gc);
    FreePixelState(gc);
    FreeArrayBatchBuffer(gc);
    FreeListState(gc);
    FreeTextureState(gc);
    // The materials' references, like those of the lights above, are given back before
    // FreeSpecularCache takes the cache down.
    ReleaseSpecularTable(gc, gc->LightingDerived.FrontMaterialDerived.SpecularTableRef);
    ReleaseSpecularTable(gc, gc->LightingDerived.BackMaterialDerived.SpecularTableRef);
    gc->LightingDerived.FrontMaterialDerived.SpecularTableRef = nullptr;
    gc->LightingDerived.BackMaterialDerived.SpecularTableRef = nullptr;
    FreeSpecularCache(gc);
    FreeVertexBatch(gc);
    // Released last, after FreeTextureState has run. Both the manager and its Release procedure
    // may be absent.
    if (TextureMemoryManager* m = gc->TextureBindings.TextureMemory)
        if (m->Release) m->Release(gc);
    return 1;
}

extern "C" GLenum STDCALL glGetError() {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return GL_NO_ERROR;
    // Between glBegin and glEnd the call itself is an error: it is reported through SetGLError and
    // the return value is GL_NO_ERROR, so the code has to be fetched after glEnd.
    if (gc->BeginMode == 1) {
        SetGLError(GL_INVALID_OPERATION);
        return GL_NO_ERROR;
    }
    GLenum code = gc->ErrorCode;
    // Reading clears the code, so a second call in a row returns GL_NO_ERROR.
    gc->ErrorCode = GL_NO_ERROR;
    return code;
}

namespace {

// glFinish and glFlush: refused between glBegin and glEnd.
void RunOutsideBegin(ContextProc ContextProcs::*slot) {
    GLContext* gc = GetCurrentContextEnsured();
    if (gc->BeginMode == 1) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    (gc->Procs.*slot)(gc);
}

}  // namespace

// The slot is passed as a pointer to member and read after the BeginMode test, so the procedure
// installed in the current context at that moment is the one that runs.
extern "C" void STDCALL glFinish() { RunOutsideBegin(&ContextProcs::FinishProc); }
extern "C" void STDCALL glFlush() { RunOutsideBegin(&ContextProcs::FlushProc); }
