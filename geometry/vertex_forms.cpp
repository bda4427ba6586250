// The glVertex forms other than glVertex{2,3,4}fv: they convert to floats and
// call the float vector entry of their coordinate count through the block
// internal callers use, so whatever entries the batch has installed there
// receive every vertex.
#include "frame/thread_state.h"
#include "geometry/attribute_convert.h"

namespace {

typedef void(STDCALL* VertexVectorEntry)(const GLfloat* v);

// Indexed by coordinate count.
constexpr uint32_t VertexVectorSlot[5] = {0, 0, SlotVertex2fv, SlotVertex3fv, SlotVertex4fv};

template <int N, typename T>
void ForwardVertex(const T* v) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    GLfloat coords[N];
    for (int i = 0; i < N; ++i) coords[i] = PlainComponent(v[i]);
    reinterpret_cast<VertexVectorEntry>(gc->DispatchPtr->Slots[VertexVectorSlot[N]])(coords);
}

}  // namespace

PONTREL_COORD_SCALAR_FORMS(Vertex, d, GLdouble, ForwardVertex)
PONTREL_COORD_SCALAR_FORMS(Vertex, f, GLfloat, ForwardVertex)
PONTREL_COORD_SCALAR_FORMS(Vertex, i, GLint, ForwardVertex)
PONTREL_COORD_SCALAR_FORMS(Vertex, s, GLshort, ForwardVertex)
PONTREL_COORD_VECTOR_FORMS(Vertex, d, GLdouble, ForwardVertex)
PONTREL_COORD_VECTOR_FORMS(Vertex, i, GLint, ForwardVertex)
PONTREL_COORD_VECTOR_FORMS(Vertex, s, GLshort, ForwardVertex)
