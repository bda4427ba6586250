// Evaluators: the map and grid entries, the Bernstein evaluation of the
// enabled maps, and the points, lines and fills over a grid.
#include "geometry/evaluators.h"

#include <cstddef>
#include <cstring>

#include "context/gl_error.h"
#include "context/nop_proc.h"
#include "context/state_entry.h"
#include "frame/thread_state.h"
#include "geometry/matrix_math.h"
#include "include/enable_bits.h"

namespace {

// The values are offsets from GL_MAP1_COLOR_4 or GL_MAP2_COLOR_4 as MapIndexOf computes them. They
// index the descriptor and control point arrays and also number the enable bits, so the order must
// follow the GL targets.
enum : uint32_t {
    MapColor = 0,
    MapIndex = 1,
    MapNormal = 2,
    MapTexCoord1 = 3,
    MapTexCoord4 = 6,
    MapVertex3 = 7,
    MapVertex4 = 8,
};
constexpr uint32_t MapBit(uint32_t index) { return 1u << index; }

// Bits for Batch.AttribsSetInBatch. The evaluators write the current values directly instead of
// going through the attribute entries, so they must mark the change themselves.
enum : uint32_t {
    BatchSetNormal = 0x1,
    BatchSetColor = 0x2,
    BatchSetTexCoord = 0x4,
};

// Map and grid definitions neither flush nor validate: vertices already
// given were evaluated with the old maps.
constexpr StateEntryRule MapEntryRule{FlushAt::Never, false, 0, 0, 0, 0, 0};

// The dispatch slots are cast to these types, so calling convention and parameters must match the
// entries stored there.
typedef void(STDCALL* BeginEntry)(GLenum mode);
typedef void(STDCALL* EndEntry)();
typedef void(STDCALL* VertexEntry)(const GLfloat* v);

// These three helpers go through the context's dispatch table and read the slot on every call, so
// evaluated vertices reach whatever entries are installed at that moment.
void IssueBegin(GLContext* gc, GLenum mode) {
    reinterpret_cast<BeginEntry>(gc->DispatchPtr->Slots[SlotBegin])(mode);
}
void IssueEnd(GLContext* gc) { reinterpret_cast<EndEntry>(gc->DispatchPtr->Slots[SlotEnd])(); }
void IssueVertex(GLContext* gc, bool four, const float* v) {
    reinterpret_cast<VertexEntry>(gc->DispatchPtr->Slots[four ? SlotVertex4fv : SlotVertex3fv])(v);
}

// ---- Bernstein basis -----------------------------------------------------

constexpr int32_t BasisCapacity = 40;

// Raises count values of degree count - 1 by one degree, in place.
void RaiseDegree(float* b, int32_t count, float t) {
    // Uses the recurrence new[m] = (1 - t) old[m] + t old[m - 1]. The array needs room for count +
    // 1 values. With t = 0.25, {0.75, 0.25} becomes {0.5625, 0.375, 0.0625}, which again sums to
    // 1.
    const float s = 1.0f - t;
    b[count] = t * b[count - 1];
    // Runs downwards because b[m] needs the old b[m - 1]; an upward loop would read values already
    // raised.
    for (int32_t m = count - 1; m > 0; --m) b[m] = s * b[m] + t * b[m - 1];
    b[0] = s * b[0];
}

void BernsteinBasis(int32_t order, float t, float* b) {
    // Starts from the constant 1 and raises it order - 1 times, filling b[0] to b[order - 1]. For
    // order 3 and t = 0.5 it goes {1}, {0.5, 0.5}, {0.25, 0.5, 0.25}.
    b[0] = 1.0f;
    for (int32_t count = 1; count < order; ++count) RaiseDegree(b, count, t);
}

// The values and the derivative weights, without the derivative's factor
// order - 1 (the normal built from them is normalised).
void BernsteinBasisDeriv(int32_t order, float t, float* b, float* d) {
    // A map of order 1 is constant, so its derivative is 0. The general path below would read
    // b[order - 2], which is before the array.
    if (order == 1) {
        b[0] = 1.0f;
        d[0] = 0.0f;
        return;
    }
    // The derivative weights are differences of neighbouring values of the basis one degree lower,
    // so b stops one step short here. For order 3 and t = 0.5, b is {0.5, 0.5} and d becomes
    // {-0.5, 0, 0.5}.
    BernsteinBasis(order - 1, t, b);
    d[0] = -b[0];
    for (int32_t m = 1; m < order - 1; ++m) d[m] = b[m - 1] - b[m];
    d[order - 1] = b[order - 2];
    // The last raise brings b to its full order. It must come after the weights are taken, since
    // it overwrites the lower basis in place.
    RaiseDegree(b, order - 1, t);
}

// CachedNothing is 0 so that a value-initialised EvalBasisCache starts empty.
enum : int32_t { CachedNothing = 0, CachedWithWeights = 1, CachedBasisOnly = 2 };

// Order, Param and Kind together say what the arrays hold. Only the first Order elements are
// meaningful, and Weights only when Kind is CachedWithWeights.
struct BasisEntry {
    float Param;
    int32_t Order;
    int32_t Kind;
    float Basis[BasisCapacity];
    float Weights[BasisCapacity];
};

// Lives for one evaluation: maps of the same order at the same parameter
// share their basis.
struct EvalBasisCache {
    // One-dimensional maps use U alone.
    BasisEntry U, V;
};

const float* BasisFor(BasisEntry& e, int32_t order, float t) {
    // An entry that also has weights serves here too, since its basis is the same. The negated
    // compare makes a NaN parameter recompute instead of matching.
    if (e.Kind == CachedNothing || e.Order != order || !(e.Param == t)) {
        BernsteinBasis(order, t, e.Basis);
        e.Order = order;
        e.Param = t;
        // Weights may still belong to an earlier order or parameter, so the entry is downgraded
        // and BasisWithWeightsFor will not accept it.
        e.Kind = CachedBasisOnly;
    }
    return e.Basis;
}

void BasisWithWeightsFor(BasisEntry& e, int32_t order, float t) {
    // An entry holding just the basis is not enough here; both arrays are then computed again.
    if (e.Kind == CachedWithWeights && e.Order == order && e.Param == t) return;
    BernsteinBasisDeriv(order, t, e.Basis, e.Weights);
    e.Order = order;
    e.Param = t;
    e.Kind = CachedWithWeights;
}

// Maps the domain to 0..1 without clamping, so a parameter outside the domain extrapolates. On the
// domain 2 to 6, 3 gives 0.25 and 8 gives 1.5. SetupMap1 and SetupMap2 refuse equal ends, which
// would divide by zero.
float DomainParam(float x, float first, float last) { return (x - first) / (last - first); }

// ---- Evaluation of one map -------------------------------------------------

bool EvalMap1(GLContext* gc, EvalBasisCache& cache, uint32_t index, float u, float* out) {
    const Map1Descriptor& d = gc->Evaluators.Map1Descriptors[index];
    const float* p = gc->Evaluators.Map1ControlPoints[index];
    // Without control points the map counts as undefined: the result is false and out keeps its
    // contents.
    if (!p) return false;
    const float* b = BasisFor(cache.U, d.Order, DomainParam(u, d.UFirst, d.ULast));
    // Writes just the map's K components, so a caller that needs more must preset the rest, as
    // EvalTexCoord does.
    for (int32_t c = 0; c < d.K; ++c) {
        float sum = 0.0f;
        // Control points are packed K floats apiece. With K = 3, component 1 of point 2 is p[7].
        for (int32_t i = 0; i < d.Order; ++i) sum = sum + b[i] * p[i * d.K + c];
        out[c] = sum;
    }
    return true;
}

bool EvalMap2(GLContext* gc, EvalBasisCache& cache, uint32_t index, float u, float v, float* out) {
    const Map2Descriptor& d = gc->Evaluators.Map2Descriptors[index];
    const float* p = gc->Evaluators.Map2ControlPoints[index];
    if (!p) return false;
    // U and V have separate cache entries, so a map with equal orders in both directions doesn't
    // overwrite one basis with the other.
    const float* bu = BasisFor(cache.U, d.UOrder, DomainParam(u, d.UFirst, d.ULast));
    const float* bv = BasisFor(cache.V, d.VOrder, DomainParam(v, d.VFirst, d.VLast));
    for (int32_t c = 0; c < d.K; ++c) {
        float sum = 0.0f;
        for (int32_t i = 0; i < d.UOrder; ++i) {
            float inner = 0.0f;
            // The points are stored with v running fastest. With VOrder 3 and K = 4, point (1, 2)
            // starts at (1 * 3 + 2) * 4 = 20. Summing over v first leaves one value per u row to
            // weight with bu.
            for (int32_t j = 0; j < d.VOrder; ++j) inner = inner + bv[j] * p[(i * d.VOrder + j) * d.K + c];
            sum = sum + bu[i] * inner;
        }
        out[c] = sum;
    }
    return true;
}

// The point and its partial derivatives along u and v (each up to a
// positive factor).
bool EvalMap2Derivs(GLContext* gc, EvalBasisCache& cache, uint32_t index, float u, float v, float* out,
                    float* du, float* dv) {
    const Map2Descriptor& d = gc->Evaluators.Map2Descriptors[index];
    const float* p = gc->Evaluators.Map2ControlPoints[index];
    if (!p) return false;
    // Fills both entries with basis and weights. Later maps of the same orders and domain
    // parameters in this evaluation find their basis through BasisFor without further work.
    BasisWithWeightsFor(cache.U, d.UOrder, DomainParam(u, d.UFirst, d.ULast));
    BasisWithWeightsFor(cache.V, d.VOrder, DomainParam(v, d.VFirst, d.VLast));
    const BasisEntry& bu = cache.U;
    const BasisEntry& bv = cache.V;
    for (int32_t c = 0; c < d.K; ++c) {
        float sum = 0.0f, sumU = 0.0f, sumV = 0.0f;
        for (int32_t i = 0; i < d.UOrder; ++i) {
            float inner = 0.0f, innerV = 0.0f;
            // One pass gathers two sums over v, with the basis and with the weights. The u
            // derivative then pairs u weights with the v basis, and the v derivative pairs the u
            // basis with v weights.
            for (int32_t j = 0; j < d.VOrder; ++j) {
                const float pc = p[(i * d.VOrder + j) * d.K + c];
                inner = inner + bv.Basis[j] * pc;
                innerV = innerV + bv.Weights[j] * pc;
            }
            sum = sum + bu.Basis[i] * inner;
            sumU = sumU + bu.Weights[i] * inner;
            sumV = sumV + bu.Basis[i] * innerV;
        }
        out[c] = sum;
        du[c] = sumU;
        dv[c] = sumV;
    }
    return true;
}

// ---- Evaluation into the current values ---------------------------------

typedef bool (*EvalMapProc)(GLContext* gc, EvalBasisCache& cache, uint32_t index, float u, float v,
                            float* out);
// Gives EvalMap1 the signature of EvalMapProc, so that EvalColor and EvalTexCoord serve both
// dimensions. The v argument is ignored.
bool EvalMap1At(GLContext* gc, EvalBasisCache& cache, uint32_t index, float u, float, float* out) {
    return EvalMap1(gc, cache, index, u, out);
}

// What one evaluation changed beyond the vertex: the user colour to put back.
struct EvalColorSave {
    // Stays false in colour-index mode and when no colour map was evaluated, which turns
    // RestoreColor into a no-op.
    bool Saved;
    float UserColor[4];
};

// Must follow each write to CurrentUserColor, both when the evaluated colour goes in and when the
// old one comes back.
void RunColorChanged(GLContext* gc) { RunSlot(gc, gc->Procs.ColorChangedProc); }

// The colour map in RGBA mode, the index map in colour-index mode.
bool EvalColor(GLContext* gc, EvalBasisCache& cache, uint16_t enables, EvalMapProc eval, float u, float v,
               EvalColorSave& save) {
    CurrentAttribs& cur = gc->Attrib.Current;
    // The index is written straight into CurrentIndex and not noted in save. Putting it back is
    // left to RestoreCurrent, around the whole point or mesh.
    if (!gc->Visual.RgbaMode) {
        if (!(enables & MapBit(MapIndex)) || !eval(gc, cache, MapIndex, u, v, &cur.CurrentIndex)) return false;
        gc->Batch.AttribsSetInBatch |= BatchSetColor;
        return true;
    }
    if (!(enables & MapBit(MapColor))) return false;
    // Evaluated into a local first, so an undefined map leaves the current colour, the save and
    // the batch bits alone.
    float color[4];
    if (!eval(gc, cache, MapColor, u, v, color)) return false;
    save.Saved = true;
    // The old colour has to be copied out before the new one is stored over it. RestoreColor puts
    // it back once the vertex has been issued.
    std::memcpy(save.UserColor, cur.CurrentUserColor, sizeof color);
    std::memcpy(cur.CurrentUserColor, color, sizeof color);
    gc->Batch.AttribsSetInBatch |= BatchSetColor;
    RunColorChanged(gc);
    return true;
}

void RestoreColor(GLContext* gc, const EvalColorSave& save) {
    if (!save.Saved) return;
    std::memcpy(gc->Attrib.Current.CurrentUserColor, save.UserColor, sizeof save.UserColor);
    RunColorChanged(gc);
}

// The widest enabled texture map; missing coordinates as glTexCoord fills them.
bool EvalTexCoord(GLContext* gc, EvalBasisCache& cache, uint16_t enables, EvalMapProc eval, float u, float v) {
    // Goes from four coordinates down to one and stops at the first enabled map. If that map has
    // no control points the search ends there, without trying a narrower one.
    for (uint32_t index = MapTexCoord4; index >= MapTexCoord1; --index) {
        if (!(enables & MapBit(index))) continue;
        // A map with K = 2 overwrites the first two values and leaves 0 and 1 in the others.
        float tex[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (!eval(gc, cache, index, u, v, tex)) return false;
        std::memcpy(gc->Attrib.Current.CurrentTexCoord, tex, sizeof tex);
        gc->Batch.AttribsSetInBatch |= BatchSetTexCoord;
        return true;
    }
    return false;
}

void SetNormal(GLContext* gc, const float* n) {
    std::memcpy(gc->Attrib.Current.CurrentNormal, n, 3 * sizeof(float));
    gc->Batch.AttribsSetInBatch |= BatchSetNormal;
}

// out must not be the same array as a or b: out[0] is written before a[0] and b[0] are read.
void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The normal of the vertex map's surface, from its partial derivatives; a
// homogeneous map's derivatives are those of its projected point, scaled by w².
void AutoNormal(GLContext* gc, const float* p, float* du, float* dv, bool four) {
    // This is the quotient rule (x/w)' = (x' w - x w') / w² without the division, which
    // normalising makes unnecessary. With x = 2, w = 2, x' = 3 and w' = 1 the result is 2 * 3 - 1
    // * 2 = 4, where the true derivative is 1. The w components are read but not changed, so the
    // three passes are independent.
    if (four) {
        for (int c = 0; c < 3; ++c) {
            du[c] = p[3] * du[c] - du[3] * p[c];
            dv[c] = p[3] * dv[c] - dv[3] * p[c];
        }
    }
    float n[3];
    Cross(du, dv, n);
    // Normalises in place, through the context's procedure or the plain NormalizeVector when
    // SlotOr falls back to it.
    SlotOr(gc->Procs.NormalizeProc, NormalizeVector)(n, n);
    SetNormal(gc, n);
}

// The values each evaluation may change, kept around a point or a mesh.
struct SavedCurrent {
    // Holds CurrentColor, not CurrentUserColor; the latter is saved and restored within each
    // evaluation by EvalColorSave.
    float Color[4];
    float Index;
    float Normal[3];
    float TexCoord[4];
};

SavedCurrent SaveCurrent(const GLContext* gc) {
    const CurrentAttribs& cur = gc->Attrib.Current;
    SavedCurrent s;
    std::memcpy(s.Color, cur.CurrentColor, sizeof s.Color);
    s.Index = cur.CurrentIndex;
    std::memcpy(s.Normal, cur.CurrentNormal, sizeof s.Normal);
    std::memcpy(s.TexCoord, cur.CurrentTexCoord, sizeof s.TexCoord);
    return s;
}

// Restores the values alone. The bits set in AttribsSetInBatch stay set.
void RestoreCurrent(GLContext* gc, const SavedCurrent& s) {
    CurrentAttribs& cur = gc->Attrib.Current;
    std::memcpy(cur.CurrentColor, s.Color, sizeof s.Color);
    cur.CurrentIndex = s.Index;
    std::memcpy(cur.CurrentNormal, s.Normal, sizeof s.Normal);
    std::memcpy(cur.CurrentTexCoord, s.TexCoord, sizeof s.TexCoord);
}

// ---- Map definition --------------------------------------------------------

// The index of a map target of the dimension whose first target is given,
// or -1.
int32_t MapIndexOf(GLenum target, GLenum first) {
    // For example GL_MAP1_VERTEX_3 gives 7, which is MapVertex3. Targets of the other dimension
    // fall outside the range and give -1.
    return target >= first && target < first + EvalMapCount ? static_cast<int32_t>(target - first) : -1;
}

// The basis arrays receive one value per order, hence the assertion. The limit also bounds a map's
// array: at most 4 * 30 * 30 = 3600 floats, so the size products cannot overflow.
constexpr int32_t MaxEvalOrder = 30;
static_assert(MaxEvalOrder <= BasisCapacity);
bool IsEvalOrder(int32_t order) { return order >= 1 && order <= MaxEvalOrder; }

// Re-sizes a map's array; on failure the old array, and with it the map, stays.
bool ResizePoints(GLContext* gc, float*& points, int32_t count) {
    // The result goes into a separate pointer first; storing a null directly would lose the old
    // array. After success the caller has to fill the points, since the array may have a new size
    // and layout.
    void* fresh = gc->Services.Realloc(gc, points, static_cast<size_t>(count) * sizeof(float));
    if (!fresh) {
        SetGLError(GL_OUT_OF_MEMORY);
        return false;
    }
    points = static_cast<float*>(fresh);
    return true;
}

// Gathers k components per point into a packed float array; stride counts elements of T, not
// bytes. With k = 3, stride 5 and order 2, source elements 0, 1, 2, 5, 6, 7 fill destination 0 to
// 5.
template <typename T>
void PackPoints1(int32_t k, int32_t order, int32_t stride, const T* source, float* destination) {
    // Stepped a stride at a time: no product of index and stride to overflow.
    const T* point = source;
    for (int32_t i = 0; i < order; ++i) {
        for (int32_t c = 0; c < k; ++c) destination[i * k + c] = static_cast<float>(point[c]);
        // No step after the last point, so the pointer isn't moved beyond the caller's array.
        if (i + 1 < order) point += stride;
    }
}

// The destination has v running fastest whatever the strides are. With k = 3, both orders 2,
// ustride 3 and vstride 6, the points at source 0, 6, 3 and 9 land at 0, 3, 6 and 9.
template <typename T>
void PackPoints2(int32_t k, int32_t uorder, int32_t vorder, int32_t ustride, int32_t vstride, const T* source,
                 float* destination) {
    const T* row = source;
    for (int32_t i = 0; i < uorder; ++i) {
        const T* point = row;
        for (int32_t j = 0; j < vorder; ++j) {
            float* out = destination + (i * vorder + j) * k;
            for (int32_t c = 0; c < k; ++c) out[c] = static_cast<float>(point[c]);
            if (j + 1 < vorder) point += vstride;
        }
        if (i + 1 < uorder) row += ustride;
    }
}

// SetupMap1 checks the arguments, sizes the array and fills in the descriptor; the points are
// copied afterwards. When it returns null it has already set the error, and the caller's points
// are not read.
template <typename T>
void DefineMap1(GLenum target, float u1, float u2, GLint stride, GLint order, const T* points) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    Map1Descriptor* d = SetupMap1(gc, target, stride, order, u1, u2);
    if (!d) return;
    // The descriptor's position in its array is the map index, which also selects the control
    // points. The pointer is read after SetupMap1 because resizing may have moved the array.
    float* out = gc->Evaluators.Map1ControlPoints[d - gc->Evaluators.Map1Descriptors];
    if constexpr (sizeof(T) == sizeof(float)) CopyMap1Points(d->K, order, stride, points, out);
    else CopyMap1PointsD(d->K, order, stride, points, out);
}

// The two-dimensional counterpart of DefineMap1, with the same sequence of setup, array lookup and
// copy.
template <typename T>
void DefineMap2(GLenum target, float u1, float u2, GLint ustride, GLint uorder, float v1, float v2,
                GLint vstride, GLint vorder, const T* points) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    Map2Descriptor* d = SetupMap2(gc, target, ustride, uorder, vstride, vorder, u1, u2, v1, v2);
    if (!d) return;
    float* out = gc->Evaluators.Map2ControlPoints[d - gc->Evaluators.Map2Descriptors];
    if constexpr (sizeof(T) == sizeof(float)) CopyMap2Points(d->K, uorder, vorder, ustride, vstride, points, out);
    else CopyMap2PointsD(d->K, uorder, vorder, ustride, vstride, points, out);
}

// A grid count below 1 would divide the domain by nothing.
void SetGrids(GLint un, float u1, float u2, bool twoD, GLint vn, float v1, float v2) {
    GLContext* gc = EnterStateEntry(MapEntryRule);
    if (!gc) return;
    // The v count is tested just for a 2-D grid, as the 1-D entries pass 0 for it. Both counts are
    // checked before anything is stored, so a refused call leaves the old grid whole.
    if (un < 1 || (twoD && vn < 1)) return RefuseStateEntry(GL_INVALID_VALUE);
    EvalGridAttribs& g = gc->Attrib.EvalGrid;
    if (!twoD) {
        g.Map1U = {u1, u2, un};
        return;
    }
    g.Map2U = {u1, u2, un};
    g.Map2V = {v1, v2, vn};
}

// ---- Grids and meshes ------------------------------------------------------

// Grid indices are taken as 64-bit: a range may end at either end of the
// int range without the walk overflowing.
float GridParam(const EvalGridRange& r, int64_t i) {
    // Returns the end of the range exactly, where the multiplication below could miss it by
    // rounding. Indices outside the grid extrapolate: for 0 to 1 in 4 segments, 3 gives 0.75, 4
    // gives 1 and 6 gives 1.5.
    if (i == r.Segments) return r.Last;
    const float step = (r.Last - r.First) / static_cast<float>(r.Segments);
    return static_cast<float>(i) * step + r.First;
}

// Uses the context's procedure when one is present and EvalCoord1Proc otherwise. The meshes don't
// come through here; they call the evaluation directly and save the current values once.
void RunEvaluate1(GLContext* gc, float u) {
    auto proc = gc->Procs.Evaluate1Proc;
    Present(proc) ? proc(gc, u) : EvalCoord1Proc(gc, u);
}
void RunEvaluate2(GLContext* gc, float u, float v) {
    auto proc = gc->Procs.Evaluate2Proc;
    Present(proc) ? proc(gc, u, v) : EvalCoord2Proc(gc, u, v);
}

// The common start of both meshes: null when nothing is to be drawn.
GLContext* EnterMesh(GLenum mode, bool fillAllowed) {
    GLContext* gc = EnterValidatedEntry();
    if (!gc) return nullptr;
    // Fill makes sense just for the 2-D mesh, so glEvalMesh1 passes fillAllowed as false and
    // GL_FILL becomes an invalid enum there.
    if (mode != GL_POINT && mode != GL_LINE && !(fillAllowed && mode == GL_FILL)) {
        SetGLError(GL_INVALID_ENUM);
        return nullptr;
    }
    return gc;
}

// One grid point of a 2-D line or fill mesh: from the row cache when the
// point was recorded there, else evaluated fresh.
void MeshPoint(GLContext* gc, EvalPointRecord* cache, int64_t pos, bool replay, float u, float v) {
    // The size test mirrors the one in MeshPointRecorded: positions past the cache were not
    // recorded and are evaluated again, so a long row still draws fully.
    if (replay && pos < EvalRowCacheSize) return ReplayEvalPoint(gc, &cache[pos]);
    Evaluate2(gc, nullptr, u, v);
}
// A far-row point: recorded for the next strip when it fits the cache.
void MeshPointRecorded(GLContext* gc, EvalPointRecord* cache, int64_t pos, float u, float v) {
    Evaluate2(gc, pos < EvalRowCacheSize ? &cache[pos] : nullptr, u, v);
}

// Draws one quad strip per u step, with v going from j2 down to j1 and cache position j2 - j. For
// i from 0 to 2 and j from 0 to 1, the first strip issues (0,1), (1,1), (0,0), (1,0) and records
// both points at i = 1; the second replays them as its near row.
void FillMesh(GLContext* gc, int64_t i1, int64_t i2, int64_t j1, int64_t j2, EvalPointRecord* cache) {
    const EvalGridAttribs& g = gc->Attrib.EvalGrid;
    for (int64_t i = i1; i < i2; ++i) {
        const float u = GridParam(g.Map2U, i), uNext = GridParam(g.Map2U, i + 1);
        IssueBegin(gc, GL_QUAD_STRIP);
        for (int64_t j = j2; j >= j1; --j) {
            const float v = GridParam(g.Map2V, j);
            // The near point must come first. The far point is recorded in the same cache slot and
            // would replace the record before it was replayed.
            MeshPoint(gc, cache, j2 - j, i > i1, u, v);
            MeshPointRecorded(gc, cache, j2 - j, uNext, v);
        }
        IssueEnd(gc);
    }
}

// Each (i, j) gets a short strip from (i, j + 1) over (i, j) to (i + 1, j), one edge along v and
// one along u. The row at i2 is left for the end. For i and j from 0 to 1 the strips are (0,1)
// (0,0) (1,0), then (0,1) (1,1), and lastly (1,1) (1,0): four edges, none drawn twice.
void LineMesh(GLContext* gc, int64_t i1, int64_t i2, int64_t j1, int64_t j2, EvalPointRecord* cache) {
    const EvalGridAttribs& g = gc->Attrib.EvalGrid;
    for (int64_t i = i1; i < i2; ++i) {
        const float u = GridParam(g.Map2U, i), uNext = GridParam(g.Map2U, i + 1);
        const bool replay = i > i1;
        for (int64_t j = j1; j <= j2; ++j) {
            const float v = GridParam(g.Map2V, j);
            IssueBegin(gc, GL_LINE_STRIP);
            // At j2 there is no further point along v, so the strip has just the u edge. Slot j +
            // 1 - j1 still holds the previous strip's far row, because this row has so far
            // recorded only smaller positions.
            if (j < j2) MeshPoint(gc, cache, j + 1 - j1, replay, u, GridParam(g.Map2V, j + 1));
            MeshPoint(gc, cache, j - j1, replay && j > j1, u, v);
            MeshPointRecorded(gc, cache, j - j1, uNext, v);
            IssueEnd(gc);
        }
    }
    // The last row, recorded by the last strip when there was one.
    const float u = GridParam(g.Map2U, i2);
    // With i1 equal to i2 the loop above did not run and nothing is in the cache, so the points of
    // this single row are evaluated here.
    IssueBegin(gc, GL_LINE_STRIP);
    for (int64_t j = j2; j >= j1; --j) MeshPoint(gc, cache, j - j1, i2 > i1, u, GridParam(g.Map2V, j));
    IssueEnd(gc);
}

}  // namespace

// ---- Procedures for the list compiler --------------------------------------

int32_t MapComponentCount(GLenum target) {
    // Components per map index, the same for both dimensions. An unknown target gives -1 instead
    // of setting an error.
    static constexpr int32_t K[EvalMapCount] = {4, 1, 3, 1, 2, 3, 4, 3, 4};
    int32_t index = MapIndexOf(target, GL_MAP1_COLOR_4);
    if (index < 0) index = MapIndexOf(target, GL_MAP2_COLOR_4);
    return index < 0 ? -1 : K[index];
}

int32_t Map1FloatCount(int32_t k, int32_t order) { return k * order; }
int32_t Map2FloatCount(int32_t k, int32_t uorder, int32_t vorder) { return k * uorder * vorder; }

void CopyMap1Points(int32_t k, int32_t order, int32_t stride, const float* source, float* destination) {
    // With stride equal to k the source is already packed and one copy does.
    if (stride == k) {
        std::memcpy(destination, source, static_cast<size_t>(Map1FloatCount(k, order)) * sizeof(float));
        return;
    }
    PackPoints1(k, order, stride, source, destination);
}

void CopyMap1PointsD(int32_t k, int32_t order, int32_t stride, const double* source, float* destination) {
    PackPoints1(k, order, stride, source, destination);
}

void CopyMap2Points(int32_t k, int32_t uorder, int32_t vorder, int32_t ustride, int32_t vstride,
                    const float* source, float* destination) {
    // Both strides must fit the packed layout for the single copy. With k = 3 and vorder 4 that
    // means vstride 3 and ustride 12; a source with u running fastest goes through PackPoints2.
    if (vstride == k && ustride == vorder * k) {
        std::memcpy(destination, source,
                    static_cast<size_t>(Map2FloatCount(k, uorder, vorder)) * sizeof(float));
        return;
    }
    PackPoints2(k, uorder, vorder, ustride, vstride, source, destination);
}

void CopyMap2PointsD(int32_t k, int32_t uorder, int32_t vorder, int32_t ustride, int32_t vstride,
                     const double* source, float* destination) {
    PackPoints2(k, uorder, vorder, ustride, vstride, source, destination);
}

// ---- Map definition --------------------------------------------------------

Map1Descriptor* SetupMap1(GLContext* gc, GLenum target, int32_t stride, int32_t order, float ufirst,
                          float ulast) {
    if (gc->BeginMode == 1) return SetGLError(GL_INVALID_OPERATION), nullptr;
    // The index must be valid before the next checks, since they take the component count K from
    // the map's own descriptor.
    const int32_t index = MapIndexOf(target, GL_MAP1_COLOR_4);
    if (index < 0) return SetGLError(GL_INVALID_ENUM), nullptr;
    Map1Descriptor& d = gc->Evaluators.Map1Descriptors[index];
    if (ufirst == ulast || !IsEvalOrder(order) || stride < d.K) return SetGLError(GL_INVALID_VALUE), nullptr;
    // The array is resized before the descriptor changes. Were it the other way round, a failed
    // allocation would leave a new order over the old array, and EvalMap1 could read past its end.
    if (!ResizePoints(gc, gc->Evaluators.Map1ControlPoints[index], Map1FloatCount(d.K, order))) return nullptr;
    d.Order = order;
    d.UFirst = ufirst;
    d.ULast = ulast;
    return &d;
}

Map2Descriptor* SetupMap2(GLContext* gc, GLenum target, int32_t ustride, int32_t uorder, int32_t vstride,
                          int32_t vorder, float ufirst, float ulast, float vfirst, float vlast) {
    if (gc->BeginMode == 1) return SetGLError(GL_INVALID_OPERATION), nullptr;
    const int32_t index = MapIndexOf(target, GL_MAP2_COLOR_4);
    if (index < 0) return SetGLError(GL_INVALID_ENUM), nullptr;
    Map2Descriptor& d = gc->Evaluators.Map2Descriptors[index];
    if (!IsEvalOrder(vorder) || !IsEvalOrder(uorder) || ufirst == ulast || vfirst == vlast ||
        ustride < d.K || vstride < d.K)
        return SetGLError(GL_INVALID_VALUE), nullptr;
    // As in SetupMap1, resizing comes before the descriptor so that a failure keeps the old map
    // consistent. A map with K = 3 and both orders 4 needs 48 floats.
    if (!ResizePoints(gc, gc->Evaluators.Map2ControlPoints[index], Map2FloatCount(d.K, uorder, vorder)))
        return nullptr;
    d.UOrder = uorder;
    d.VOrder = vorder;
    d.UFirst = ufirst;
    d.ULast = ulast;
    d.VFirst = vfirst;
    d.VLast = vlast;
    return &d;
}

// ---- Evaluation ------------------------------------------------------------

void Evaluate1(GLContext* gc, float u) {
    const uint16_t enables = gc->Attrib.Enable.Map1EnableFlags;
    // Shared by all maps of this one point. A colour map and a vertex map of equal order and
    // domain compute the basis once.
    EvalBasisCache cache{};
    EvalColorSave color{};
    // Colour, texture coordinate and normal are set before the vertex is issued, so that they are
    // current when the vertex entry runs.
    EvalColor(gc, cache, enables, EvalMap1At, u, 0.0f, color);
    EvalTexCoord(gc, cache, enables, EvalMap1At, u, 0.0f);
    float v[4];
    if ((enables & MapBit(MapNormal)) && EvalMap1(gc, cache, MapNormal, u, v)) SetNormal(gc, v);
    // The four-component map wins when both are enabled. If it has no control points no vertex is
    // issued, even when the three-component map is defined.
    if (enables & MapBit(MapVertex4)) {
        if (EvalMap1(gc, cache, MapVertex4, u, v)) IssueVertex(gc, true, v);
    } else if ((enables & MapBit(MapVertex3)) && EvalMap1(gc, cache, MapVertex3, u, v)) {
        IssueVertex(gc, false, v);
    }
    // Has to wait until the vertex has been issued, or the vertex would get the old colour.
    RestoreColor(gc, color);
}

void Evaluate2(GLContext* gc, EvalPointRecord* record, float u, float v) {
    const uint16_t enables = gc->Attrib.Enable.Map2EnableFlags;
    const CurrentAttribs& cur = gc->Attrib.Current;
    EvalBasisCache cache{};
    int32_t flags = 0;
    // p serves first for the normal and then for the vertex. When no vertex map was evaluated,
    // what remains in it is not a position, so flags decides whether it is issued or replayed.
    float p[4] = {}, du[4], dv[4];
    const bool four = enables & MapBit(MapVertex4);
    const uint32_t vertexMap = four ? MapVertex4 : MapVertex3;
    const bool vertex = four || (enables & MapBit(MapVertex3));
    // With automatic normals an enabled normal map is not evaluated at all. The vertex map runs
    // first because its derivatives need the weights, and the colour and texture maps can then
    // reuse the basis.
    if (gc->Attrib.Enable.EnableFlags & EnableAutoNormal) {
        if (vertex && EvalMap2Derivs(gc, cache, vertexMap, u, v, p, du, dv)) {
            AutoNormal(gc, p, du, dv, four);
            flags |= EvalPointNormal | (four ? EvalPointVertex4 : EvalPointVertex3);
        }
    } else {
        if ((enables & MapBit(MapNormal)) && EvalMap2(gc, cache, MapNormal, u, v, p)) {
            SetNormal(gc, p);
            flags |= EvalPointNormal;
        }
        if (vertex && EvalMap2(gc, cache, vertexMap, u, v, p))
            flags |= four ? EvalPointVertex4 : EvalPointVertex3;
    }
    EvalColorSave color{};
    if (EvalColor(gc, cache, enables, EvalMap2, u, v, color)) flags |= EvalPointColor;
    if (EvalTexCoord(gc, cache, enables, EvalMap2, u, v)) flags |= EvalPointTexCoord;
    // Taken before RestoreColor, while the evaluated colour is still the current one. The fields
    // are copied regardless of what was evaluated; Flags tells ReplayEvalPoint which of them to
    // apply.
    if (record) {
        record->Flags = flags;
        if (gc->Visual.RgbaMode) {
            std::memcpy(record->Color, cur.CurrentUserColor, sizeof record->Color);
        } else {
            // In colour-index mode the index travels in Color[0].
            record->Color[0] = cur.CurrentIndex;
            record->Color[1] = record->Color[2] = record->Color[3] = 0.0f;
        }
        std::memcpy(record->Normal, cur.CurrentNormal, sizeof record->Normal);
        std::memcpy(record->TexCoord, cur.CurrentTexCoord, sizeof record->TexCoord);
        std::memcpy(record->Vertex, p, sizeof record->Vertex);
    }
    if (flags & (EvalPointVertex3 | EvalPointVertex4)) IssueVertex(gc, four, p);
    RestoreColor(gc, color);
}

void ReplayEvalPoint(GLContext* gc, const EvalPointRecord* record) {
    CurrentAttribs& cur = gc->Attrib.Current;
    EvalColorSave color{};
    // Repeats what Evaluate2 did for the colour, including the notification and the batch bit, but
    // from the record. In index mode color.Saved stays false and the index is left to
    // RestoreCurrent.
    if (record->Flags & EvalPointColor) {
        if (gc->Visual.RgbaMode) {
            color.Saved = true;
            std::memcpy(color.UserColor, cur.CurrentUserColor, sizeof color.UserColor);
            std::memcpy(cur.CurrentUserColor, record->Color, sizeof record->Color);
            RunColorChanged(gc);
        } else {
            cur.CurrentIndex = record->Color[0];
        }
        gc->Batch.AttribsSetInBatch |= BatchSetColor;
    }
    if (record->Flags & EvalPointTexCoord) {
        std::memcpy(cur.CurrentTexCoord, record->TexCoord, sizeof record->TexCoord);
        gc->Batch.AttribsSetInBatch |= BatchSetTexCoord;
    }
    if (record->Flags & EvalPointNormal) SetNormal(gc, record->Normal);
    // Evaluate2 sets at most one of the two vertex bits, so a record yields one vertex or none.
    if (record->Flags & EvalPointVertex3) IssueVertex(gc, false, record->Vertex);
    else if (record->Flags & EvalPointVertex4) IssueVertex(gc, true, record->Vertex);
    RestoreColor(gc, color);
}

void EvalCoord1Proc(GLContext* gc, float u) {
    // One evaluated point must leave the caller's current values as they were; Evaluate1 itself
    // puts back just the user colour.
    const SavedCurrent saved = SaveCurrent(gc);
    Evaluate1(gc, u);
    RestoreCurrent(gc, saved);
}

void EvalCoord2Proc(GLContext* gc, float u, float v) {
    const SavedCurrent saved = SaveCurrent(gc);
    Evaluate2(gc, nullptr, u, v);
    RestoreCurrent(gc, saved);
}

// ---- Entries ---------------------------------------------------------------

extern "C" void STDCALL glMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order,
                                const GLfloat* points) {
    DefineMap1(target, u1, u2, stride, order, points);
}
extern "C" void STDCALL glMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order,
                                const GLdouble* points) {
    // The domain is narrowed before it is checked, so ends that differ only beyond float precision
    // become equal and are refused with GL_INVALID_VALUE.
    DefineMap1(target, static_cast<float>(u1), static_cast<float>(u2), stride, order, points);
}
extern "C" void STDCALL glMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1,
                                GLfloat v2, GLint vstride, GLint vorder, const GLfloat* points) {
    DefineMap2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
extern "C" void STDCALL glMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder,
                                GLdouble v1, GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points) {
    DefineMap2(target, static_cast<float>(u1), static_cast<float>(u2), ustride, uorder, static_cast<float>(v1),
               static_cast<float>(v2), vstride, vorder, points);
}

// The zeros for v are placeholders; with twoD false SetGrids does not look at them.
extern "C" void STDCALL glMapGrid1f(GLint un, GLfloat u1, GLfloat u2) { SetGrids(un, u1, u2, false, 0, 0, 0); }
extern "C" void STDCALL glMapGrid1d(GLint un, GLdouble u1, GLdouble u2) {
    SetGrids(un, static_cast<float>(u1), static_cast<float>(u2), false, 0, 0, 0);
}
extern "C" void STDCALL glMapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2) {
    SetGrids(un, u1, u2, true, vn, v1, v2);
}
extern "C" void STDCALL glMapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2) {
    SetGrids(un, static_cast<float>(u1), static_cast<float>(u2), true, vn, static_cast<float>(v1),
             static_cast<float>(v2));
}

extern "C" void STDCALL glEvalCoord1f(GLfloat u) {
    if (GLContext* gc = GetCurrentContextEnsured()) RunEvaluate1(gc, u);
}
// The double and pointer forms narrow their arguments and end in glEvalCoord1f, so the context
// lookup and the choice of procedure stay in one place.
extern "C" void STDCALL glEvalCoord1d(GLdouble u) { glEvalCoord1f(static_cast<float>(u)); }
extern "C" void STDCALL glEvalCoord1fv(const GLfloat* u) { glEvalCoord1f(u[0]); }
extern "C" void STDCALL glEvalCoord1dv(const GLdouble* u) { glEvalCoord1f(static_cast<float>(u[0])); }
extern "C" void STDCALL glEvalCoord2f(GLfloat u, GLfloat v) {
    if (GLContext* gc = GetCurrentContextEnsured()) RunEvaluate2(gc, u, v);
}
extern "C" void STDCALL glEvalCoord2d(GLdouble u, GLdouble v) {
    glEvalCoord2f(static_cast<float>(u), static_cast<float>(v));
}
extern "C" void STDCALL glEvalCoord2fv(const GLfloat* u) { glEvalCoord2f(u[0], u[1]); }
extern "C" void STDCALL glEvalCoord2dv(const GLdouble* u) {
    glEvalCoord2f(static_cast<float>(u[0]), static_cast<float>(u[1]));
}

extern "C" void STDCALL glEvalPoint1(GLint i) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    // The index isn't limited to the grid; GridParam extrapolates past either end.
    RunEvaluate1(gc, GridParam(gc->Attrib.EvalGrid.Map1U, i));
}

extern "C" void STDCALL glEvalPoint2(GLint i, GLint j) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    const float v = GridParam(gc->Attrib.EvalGrid.Map2V, j);
    RunEvaluate2(gc, GridParam(gc->Attrib.EvalGrid.Map2U, i), v);
}

extern "C" void STDCALL glEvalMesh1(GLenum mode, GLint i1, GLint i2) {
    GLContext* gc = EnterMesh(mode, false);
    if (!gc) return;
    const EvalGridRange& r = gc->Attrib.EvalGrid.Map1U;
    // GridParam divides by the segment count, so a grid without segments draws nothing.
    if (r.Segments < 1) return;
    // Saved once around the mesh instead of once per point, which is why the loop calls Evaluate1
    // and not EvalCoord1Proc.
    const SavedCurrent saved = SaveCurrent(gc);
    IssueBegin(gc, mode == GL_POINT ? GL_POINTS : GL_LINE_STRIP);
    // The 64-bit counter lets i2 be the largest int without the loop wrapping. With i1 above i2 an
    // empty Begin and End pair is issued.
    for (int64_t i = i1; i <= i2; ++i) Evaluate1(gc, GridParam(r, i));
    IssueEnd(gc);
    RestoreCurrent(gc, saved);
}

extern "C" void STDCALL glEvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) {
    GLContext* gc = EnterMesh(mode, true);
    if (!gc) return;
    const EvalGridAttribs& g = gc->Attrib.EvalGrid;
    if (g.Map2U.Segments < 1 || g.Map2V.Segments < 1) return;
    const SavedCurrent saved = SaveCurrent(gc);
    if (mode == GL_POINT) {
        IssueBegin(gc, GL_POINTS);
        for (int64_t i = i1; i <= i2; ++i)
            for (int64_t j = j1; j <= j2; ++j) Evaluate2(gc, nullptr, GridParam(g.Map2U, i), GridParam(g.Map2V, j));
        IssueEnd(gc);
    } else if (i2 >= i1) {
        // Each grid point is evaluated once: a strip records its far row and
        // the next one issues it again as its near row.
        EvalPointRecord cache[EvalRowCacheSize];
        // The cache starts uninitialised. That works because replay begins with the second strip,
        // after the first has recorded its far row.
        if (mode == GL_FILL) FillMesh(gc, i1, i2, j1, j2, cache);
        else LineMesh(gc, i1, i2, j1, j2, cache);
    }
    // Reached by all three modes, and also when i2 is below i1 and nothing was drawn.
    RestoreCurrent(gc, saved);
}
