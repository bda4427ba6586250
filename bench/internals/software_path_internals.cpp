/*
 * Drives the context's rasterising procedures directly, without sending vertices through GL calls.
 * A caller takes the context from CurrentContext and has Validate settle its procedure pointers.
 * It then builds a TriangleSet or LineSet, whose Render passes prebuilt vertex records to those
 * pointers. HoldAccess or BeginRenderAccess opens the buffers around the rendering, and each has
 * its own matching end call.
 */
#include "bench/internals/software_path_internals.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "frame/buffer_set.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "platform/control.h"
#include "raster/render_access.h"

namespace software_path {

GLContext* CurrentContext() {
    const void* block = platform::FrontLibraryContextTable();
    if (!block) return nullptr;
    // The dispatch block is a member embedded in GLContext, so stepping back by its offset gives
    // the start of the context.
    return reinterpret_cast<GLContext*>(const_cast<char*>(static_cast<const char*>(block)) -
                                        offsetof(GLContext, Dispatch));
}

bool Validate(GLContext* gc, bool chip) {
    ContextProcs& p = gc->Procs;
    // ValidateProc runs only while BeginMode is 2; storing 0 keeps a second call from repeating
    // it.
    if (gc->BeginMode == 2) {
        if (p.ValidateProc) p.ValidateProc(gc);
        gc->BeginMode = 0;
    }
    if (chip) return p.RenderTriangleProc != nullptr && !gc->Hw.HwFallback && p.HwFlushTrianglesProc != nullptr;
    // Set before the pickers run, so that they choose with the chip given up. Nothing here clears
    // it, so a later call with chip true fails unless validation resets it.
    gc->Hw.HwFallback = 1;
    if (p.TrianglePicker) p.TrianglePicker(gc);
    if (p.LinePicker) p.LinePicker(gc);
    return p.RenderTriangleProc != nullptr;
}

namespace {

void PlaceVertex(GLContext* gc, VertexRecord* v, const WindowVertex& at) {
    std::memset(v, 0, sizeof *v);
    const ContextConstants& k = gc->Constants;
    v->Window[0] = k.WindowBiasXf + at.x;
    v->Window[1] = k.WindowBiasYf + at.y;
    v->Window[2] = 0.5f;
    v->InvW = 1.0f;
    v->Eye[2] = -4.0f;
    v->Eye[3] = 1.0f;
    v->Fog = 0.5f;
    v->Flags = VertexSizeMask | 0x107f;
    v->EdgeFlag = 1;
    const float scale[4] = {k.ColorScale.Red, k.ColorScale.Green, k.ColorScale.Blue, k.ColorScale.Alpha};
    // Colours are stored already scaled: 0.5 with a scale of 255 becomes 127.5.
    for (int ch = 0; ch < 4; ++ch) v->FrontColor[ch] = v->BackColor[ch] = at.rgba[ch] * scale[ch];
    // Points into the record itself, so a record must stay at its address once placed.
    v->ColorPtr = v->FrontColor;
}

}  // namespace

namespace {

// The vertex records and, primitive by primitive, the records of its ends.
struct PlacedVertices {
    std::vector<VertexRecord> vertices;
    std::vector<VertexRecord*> ends;
};

// ends(i) gives primitive i's ends as indices of vertices.
template <typename Ends>
void PlaceAll(GLContext* gc, PlacedVertices& placed, const WindowVertex* vertices, int vertexCount, int count,
              Ends ends) {
    // Sized once, before any address is taken: both ends and each ColorPtr point into this vector,
    // and a later reallocation would leave them dangling.
    placed.vertices.resize(size_t(vertexCount));
    for (int i = 0; i < vertexCount; ++i) PlaceVertex(gc, &placed.vertices[size_t(i)], vertices[i]);
    VertexRecord* v = placed.vertices.data();
    for (int i = 0; i < count; ++i)
        for (const int at : ends(i)) placed.ends.push_back(v + at);
}

}  // namespace

// Three vertices and the provoking one per triangle.
struct TriangleSet::Records : PlacedVertices {};

// Vertices are copied and indices resolved to pointers here, so the caller's arrays need not
// outlive the constructor.
TriangleSet::TriangleSet(GLContext* gc, const WindowVertex* vertices, int vertexCount, const Triangle* triangles,
                         int triangleCount)
    : gc_(gc), records_(new Records) {
    PlaceAll(gc, *records_, vertices, vertexCount, triangleCount, [triangles](int i) {
        const Triangle& t = triangles[i];
        return std::array<int, 4>{t.a, t.b, t.c, t.provoking};
    });
}

// Defined here because unique_ptr needs the complete Records type to delete it.
TriangleSet::~TriangleSet() = default;

void TriangleSet::Render() {
    GLContext* gc = gc_;
    // Read once per call, so validation must come before Render, not during it.
    const RenderTriangleProcType render = gc->Procs.RenderTriangleProc;
    VertexRecord* const* t = records_->ends.data();
    VertexRecord* const* end = t + records_->ends.size();
    for (; t != end; t += 4) {
        // Set before the call because the render procedure gets only the three corners as
        // arguments.
        gc->ProvokingVertex = t[3];
        render(gc, t[0], t[1], t[2]);
    }
}

// The two ends of each line.
struct LineSet::Records : PlacedVertices {};

LineSet::LineSet(GLContext* gc, const WindowVertex* vertices, int vertexCount, const Line* lines, int lineCount)
    : gc_(gc), records_(new Records) {
    PlaceAll(gc, *records_, vertices, vertexCount, lineCount,
             [lines](int i) { return std::array<int, 2>{lines[i].a, lines[i].b}; });
}

LineSet::~LineSet() = default;

void LineSet::Render() {
    GLContext* gc = gc_;
    const RenderLineProcType render = gc->Procs.RenderLineProc;
    VertexRecord* const* l = records_->ends.data();
    VertexRecord* const* end = l + records_->ends.size();
    for (; l != end; l += 2) {
        gc->LineRasterState.LineStippleContinue = 0;
        // The second end is the provoking vertex of a line.
        gc->ProvokingVertex = l[1];
        render(gc, l[0], l[1]);
    }
}

// The pointer is not tested here; a true result from Validate with chip set guarantees it.
void FlushChipTriangles(GLContext* gc) { gc->Procs.HwFlushTrianglesProc(gc); }

bool BeginRenderAccess(GLContext* gc) { return BeginRenderAccessBracket(gc); }
void EndRenderAccess(GLContext* gc) { EndRenderAccessBracket(gc); }

bool HoldAccess(GLContext* gc) {
    ContextProcs& p = gc->Procs;
    if (p.BeginDirectAccessProc) p.BeginDirectAccessProc(gc, gc->Span.RasterModeFlags, 0);
    // Direct access is already begun at this point, so a refused bracket has to end it again
    // before returning false.
    if (BeginRenderAccessBracket(gc)) return true;
    if (p.EndDirectAccessProc) p.EndDirectAccessProc(gc);
    return false;
}

// Ends the two in the reverse of the order HoldAccess began them; call it only after HoldAccess
// returned true.
void ReleaseAccess(GLContext* gc) {
    EndRenderAccessBracket(gc);
    if (gc->Procs.EndDirectAccessProc) gc->Procs.EndDirectAccessProc(gc);
}

void RevalidateDrawable(GLContext* gc) {
    if (BufferSet* set = gc->DrawableBuffers)
        if (set->Services.Revalidate) set->Services.Revalidate(set);
}

int VisibleRects(GLContext* gc) {
    const BufferSet* set = gc->DrawableBuffers;
    // The count is used only while the RasterVisibleRects flag is set; with no drawable the answer
    // is also 1.
    return set && (gc->Span.RasterModeFlags & RasterVisibleRects) ? set->VisibleRectCount : 1;
}

}  // namespace software_path
