// Geometry state as contexts are made, reset and freed. The vertex arrays
// and batch buffers join these as their code lands.
#include "geometry/geometry_context_state.h"

#include "geometry/array_batch.h"

#include <cstring>

#include "geometry/array_batch.h"
#include "geometry/batch_renderers.h"
#include "geometry/light_vectors.h"
#include "geometry/matrix_math.h"
#include "geometry/matrix_stacks.h"
#include "geometry/vertex_batch.h"
#include "include/gl_enums.h"

// Allocates a context's geometry state through its service callbacks, fills in the GL defaults and
// gives blocks back. Transform and evaluator setup can run again on a live context: matrix stacks
// and the clip pool are cleared in place, while control points are freed and made anew. A failed
// allocation shows up as a null pointer in the state, and a missing matrix stack leaves all three
// matrix tops null. Specular tables are reference counted, so freeing the cache drops its hold on
// a table without ending other holds.
bool AllocClipPlanes(GLContext* gc) {
    gc->Attrib.Transform.ClipPlanes =
        static_cast<float (*)[4]>(gc->Services.Calloc(gc, gc->Constants.MaxClipPlanes, 4 * sizeof(float)));
    return gc->Attrib.Transform.ClipPlanes != nullptr;
}

namespace {

// Zero-filled through the services; a reset keeps the blocks it finds.
template <typename T>
T* ZeroedArray(GLContext* gc, T* block, int32_t count) {
    // A count of zero or less hands back the block as it came, null included. Otherwise the count
    // must match the one the block was allocated with, since the clear trusts it for the size.
    if (count <= 0) return block;
    if (block) {
        std::memset(static_cast<void*>(block), 0, sizeof(T) * static_cast<size_t>(count));
        return block;
    }
    return static_cast<T*>(gc->Services.Calloc(gc, static_cast<size_t>(count), sizeof(T)));
}

}  // namespace

void InitTransformState(GLContext* gc) {
    const ContextConstants& c = gc->Constants;
    MatrixStacks& s = gc->MatrixStacks;
    s.ModelviewStackBase = ZeroedArray(gc, s.ModelviewStackBase, c.MaxModelviewStackDepth);
    s.ProjectionStackBase = ZeroedArray(gc, s.ProjectionStackBase, c.MaxProjectionStackDepth);
    s.TextureStackBase = ZeroedArray(gc, s.TextureStackBase, c.MaxTextureStackDepth);
    // Room for every vertex the clipper can make from one polygon.
    const int32_t poolCount = (9 * c.MaxClipPlanes + 54) * 16;
    s.ClipVertexPool = ZeroedArray(gc, s.ClipVertexPool, poolCount);
    // Rewinds the pool, so records handed out before a reset must not be used after it.
    s.ClipVertexNext = s.ClipVertexPool;
    s.ProjectionSequence = 0;

    gc->Attrib.Transform.MatrixMode = GL_MODELVIEW;
    ViewportAttribs& v = gc->Attrib.Viewport;
    v.DepthRangeNear = 0.0;
    v.DepthRangeFar = 1.0;
    // With the default depth range 0 to 1, scale and centre are both half of DepthMax. For a
    // DepthMax of 65535 both are 32767.5, so z = -1 lands on 0 and z = 1 on 65535.
    v.WindowXform.ZScale = v.WindowXform.ZCentre = c.DepthMax * 0.5f;

    CullVertexState& cull = gc->Attrib.CullVertex;
    cull = {};
    cull.EyePosition[2] = cull.ObjectPosition[2] = 1.0f;

    // The clear above also wiped the colour pointers, so each record is pointed at its own front
    // colour again on every reset. The pool may be null after a failed allocation.
    if (s.ClipVertexPool)
        for (int32_t i = 0; i < poolCount; ++i) {
            VertexRecord& vertex = s.ClipVertexPool[i];
            vertex.ColorPtr = vertex.FrontColor;
            vertex.Flags = 0xc00;  // four coordinates
        }
    float* n = gc->Attrib.Current.CurrentNormal;
    n[0] = n[1] = 0.0f;
    n[2] = 1.0f;

    // The tops go null together, so no top is left pointing into a partly built set.
    // TransformLightVectors tests the modelview top for this case.
    if (!s.ModelviewStackBase || !s.ProjectionStackBase || !s.TextureStackBase) {
        s.ModelviewTop = s.ProjectionTop = s.TextureMatrixTop = nullptr;
        return;
    }
    ContextProcs& p = gc->Procs;
    auto identity = SlotOr(p.IdentityMatrixProc, IdentityMatrix);
    auto pick = SlotOr(p.PickMatrixXformProc, PickMatrixXformProcs);
    MatrixStackEntry* mv = s.ModelviewTop = s.ModelviewStackBase;
    // Matrix, inverse and combined matrix are all identity, which agree with each other, so the
    // zeroed stale flag of this entry is already right. The transform procedures are picked after
    // the values are in place.
    identity(&mv->Matrix);
    identity(&mv->Inverse);
    identity(&mv->Combined);
    pick(gc, &mv->Matrix);
    SlotOr(p.PickInverseXformProc, PickInverseXformProcs)(gc, &mv->Inverse);
    MatrixStackEntry* proj = s.ProjectionTop = s.ProjectionStackBase;
    identity(&proj->Matrix);
    pick(gc, &proj->Matrix);
    proj->InverseStale = 1;  // made on first use, like every projection inverse
    if (Present(p.CombinedMatrixChangedProc))
        p.CombinedMatrixChangedProc(gc, &mv->Combined);
    SlotOr(p.UpdateCullEyeProc, UpdateDerivedMatrices)(gc, mv);
    // Runs after the modelview inverse is set, because the object-space light vectors are computed
    // from it.
    TransformLightVectors(gc);
    MatrixStackEntry* tex = s.TextureMatrixTop = s.TextureStackBase;
    identity(&tex->Matrix);
    pick(gc, &tex->Matrix);
}

namespace {

// Components per control point and the default point of each map target,
// in target order from GL_MAP1_COLOR_4 / GL_MAP2_COLOR_4.
struct MapDefault {
    int32_t K;
    float Point[4];
};
// The row order must follow the GL map enumerants, because InitEvaluatorState uses the same index
// for these rows, the descriptors and the control points.
const MapDefault MapDefaults[EvalMapCount] = {
    {4, {1, 1, 1, 1}},  // colour
    {1, {1, 0, 0, 0}},  // index
    {3, {0, 0, 1, 0}},  // normal
    {1, {0, 0, 0, 0}},  // texture coordinate 1
    {2, {0, 0, 0, 0}},  // texture coordinate 2
    {3, {0, 0, 0, 0}},  // texture coordinate 3
    {4, {0, 0, 0, 1}},  // texture coordinate 4
    {3, {0, 0, 0, 0}},  // vertex 3
    {4, {0, 0, 0, 1}},  // vertex 4
};

// Frees the old points before allocating, so the caller must overwrite its pointer with the
// result, even when that is null. Only the first K entries of the default point are copied: the
// normal row has K = 3 and gives 0, 0, 1.
float* DefaultControlPoint(GLContext* gc, float* old, const MapDefault& d) {
    gc->Services.Free(gc, old);
    float* points = static_cast<float*>(gc->Services.Calloc(gc, d.K, sizeof(float)));
    if (points)
        for (int32_t i = 0; i < d.K; ++i) points[i] = d.Point[i];
    return points;
}

}  // namespace

void InitEvaluatorState(GLContext* gc) {
    Evaluators& e = gc->Evaluators;
    for (uint32_t i = 0; i < EvalMapCount; ++i) {
        const MapDefault& d = MapDefaults[i];
        // Order 1 over the domain 0 to 1 needs a single control point, which is why
        // DefaultControlPoint allocates just K floats for either map kind.
        e.Map1Descriptors[i] = {d.K, 1, 0.0f, 1.0f};
        e.Map2Descriptors[i] = {d.K, 1, 1, 0.0f, 1.0f, 0.0f, 1.0f};
        e.Map1ControlPoints[i] = DefaultControlPoint(gc, e.Map1ControlPoints[i], d);
        e.Map2ControlPoints[i] = DefaultControlPoint(gc, e.Map2ControlPoints[i], d);
    }
    EvalGridAttribs& g = gc->Attrib.EvalGrid;
    g.Map1U = g.Map2U = g.Map2V = {0.0f, 1.0f, 1};
}

void FreeEvaluatorState(GLContext* gc) {
    Evaluators& e = gc->Evaluators;
    for (uint32_t i = 0; i < EvalMapCount; ++i) {
        gc->Services.Free(gc, e.Map1ControlPoints[i]);
        gc->Services.Free(gc, e.Map2ControlPoints[i]);
        // Cleared so that a later InitEvaluatorState does not free the same blocks twice.
        e.Map1ControlPoints[i] = e.Map2ControlPoints[i] = nullptr;
    }
}

// Makes the cache with room for one entry after the header, and leaves an existing cache alone.
// Count and Capacity are written by hand because this block comes from Alloc rather than Calloc.
// On failure the pointer stays null, which FreeSpecularCache accepts.
void CreateSpecularCache(GLContext* gc) {
    SpecularTableCache*& cache = gc->LightingDerived.SpecularTables;
    if (cache) return;
    cache = static_cast<SpecularTableCache*>(
        gc->Services.Alloc(gc, sizeof(SpecularTableCache) + sizeof(SpecularCacheEntry)));
    if (cache) {
        cache->Count = 0;
        cache->Capacity = 1;
    }
}

// Drops one reference and frees the table when none is left. A count of 2 becomes 1 and the table
// stays; the next release frees it. The caller must forget its pointer afterwards.
void ReleaseSpecularTable(GLContext* gc, SpecularTable* table) {
    if (table && --table->RefCount <= 0) gc->Services.Free(gc, table);
}

void FreeSpecularCache(GLContext* gc) {
    SpecularTableCache*& cache = gc->LightingDerived.SpecularTables;
    if (!cache) return;
    for (int32_t i = 0; i < cache->Count; ++i) ReleaseSpecularTable(gc, cache->Entries[i].Table);
    gc->Services.Free(gc, cache);
    cache = nullptr;
}

namespace {

void STDCALL IgnoreElement(const void*) {}

}  // namespace

void InitVertexArrayProcs(GLContext* gc) {
    ClientArrayState& a = gc->ClientArrays;
    struct Default {
        uint32_t Index;
        int32_t Size;
        int32_t Stride;  // the packed element
    };
    static constexpr Default Defaults[] = {
        {ClientArrayVertex, 4, 16}, {ClientArrayNormal, 3, 12},  {ClientArrayColor, 4, 16},
        {ClientArrayIndex, 1, 4},   {ClientArrayTexCoord, 4, 16}, {ClientArrayEdgeFlag, 1, 1},
    };
    // Strides are those of tightly packed elements, for example four floats make 16 bytes. Each
    // array gets an entry that ignores its argument, so the slot can be called before a real one
    // is chosen.
    for (const Default& d : Defaults) {
        ArrayState& s = a.Arrays[d.Index];
        s.Size = d.Size;
        s.Type = d.Index == ClientArrayEdgeFlag ? GLenum{0} : GLenum{GL_FLOAT};
        s.Stride = d.Stride;
        s.ElementEntry = IgnoreElement;
    }
    a.InterleavedFormat = 0;
    // Both tables run in the order of the GL primitive modes, from GL_POINTS as 0 to GL_POLYGON as
    // 9. A new order in one must be matched in the other.
    static constexpr RenderBatchProcType Renderers[10] = {
        RenderBatchPoints,        RenderBatchLines,         RenderBatchLineLoop,  RenderBatchLineStrip,
        RenderBatchTriangles,     RenderBatchTriangleStrip, RenderBatchTriangleFan, RenderBatchQuads,
        RenderBatchQuadStrip,     RenderBatchPolygon};
    static constexpr RenderBatchProcType Drawers[10] = {
        DrawArraysPoints,    DrawArraysLines,         DrawArraysLineLoop,    DrawArraysLineStrip,
        DrawArraysTriangles, DrawArraysTriangleStrip, DrawArraysTriangleFan, DrawArraysQuads,
        DrawArraysQuadStrip, DrawArraysPolygon};
    for (int i = 0; i < 10; ++i) {
        a.RenderBatchProc[i] = Renderers[i];
        a.DrawArraysProc[i] = Drawers[i];
    }
    a.ArrayRunProc = RunArrayElements;
    a.ArrayFetchRunProc = FetchArrayRun;
    a.ArrayCompleteVertexProc = RefetchArrayVertex;
    a.ArrayChunkLimit = 72;
    a.BatchGranularity = 4096;
    SizeBatchBuffer(gc, 0, BatchReservedRecords);
}
void EnableVertexBatch(GLContext* gc) { gc->Batch.BatchEnabled = 1; }
void FreeVertexBatch(GLContext*) {}
