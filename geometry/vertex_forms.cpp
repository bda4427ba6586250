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

#define PONTREL_VERTEX_SCALAR_FORMS(sfx, T)                            \
    extern "C" void STDCALL glVertex2##sfx(T x, T y) {                 \
        const T v[2] = {x, y};                                         \
        ForwardVertex<2>(v);                                           \
    }                                                                  \
    extern "C" void STDCALL glVertex3##sfx(T x, T y, T z) {            \
        const T v[3] = {x, y, z};                                      \
        ForwardVertex<3>(v);                                           \
    }                                                                  \
    extern "C" void STDCALL glVertex4##sfx(T x, T y, T z, T w) {       \
        const T v[4] = {x, y, z, w};                                   \
        ForwardVertex<4>(v);                                           \
    }

#define PONTREL_VERTEX_VECTOR_FORMS(sfx, T)                                          \
    extern "C" void STDCALL glVertex2##sfx##v(const T* v) { ForwardVertex<2>(v); } \
    extern "C" void STDCALL glVertex3##sfx##v(const T* v) { ForwardVertex<3>(v); } \
    extern "C" void STDCALL glVertex4##sfx##v(const T* v) { ForwardVertex<4>(v); }

PONTREL_VERTEX_SCALAR_FORMS(d, GLdouble)
PONTREL_VERTEX_SCALAR_FORMS(f, GLfloat)
PONTREL_VERTEX_SCALAR_FORMS(i, GLint)
PONTREL_VERTEX_SCALAR_FORMS(s, GLshort)
PONTREL_VERTEX_VECTOR_FORMS(d, GLdouble)
PONTREL_VERTEX_VECTOR_FORMS(i, GLint)
PONTREL_VERTEX_VECTOR_FORMS(s, GLshort)
#undef PONTREL_VERTEX_SCALAR_FORMS
#undef PONTREL_VERTEX_VECTOR_FORMS
