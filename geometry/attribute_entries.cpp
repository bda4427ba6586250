// The current-attribute entries: glColor, glIndex, glNormal3, glTexCoord and
// glEdgeFlag. They are called once per vertex, inside glBegin/glEnd as well
// as outside, so they only store, mark the batch and (for colours) call the
// colour hook: no error, no flush, no validation.
#include "context/nop_proc.h"
#include "frame/thread_state.h"
#include "geometry/attribute_convert.h"

namespace {

// Marks what was set since the batch's marks were last cleared. Colour and colour index share a
// bit, and the edge flag has none.
enum : uint32_t {
    BatchSetNormal = 0x1,
    BatchSetColor = 0x2,  // colour or colour index
    BatchSetTexCoord = 0x4,
};

// N is given by the caller and T deduced from the pointer. The user's colour is stored unclamped:
// glColor3b with 127 gives (2 * 127 + 1) / 255 = 1, while float input goes in as passed, even
// above 1.
template <int N, typename T>
void StoreColor(const T* v) {
    GLContext* gc = GetCurrentContextEnsured();
    // Without a context the call does nothing at all; the other stores do the same.
    if (!gc) return;
    float* color = gc->Attrib.Current.CurrentUserColor;
    for (int i = 0; i < N; ++i) color[i] = UnitComponent(gc, v[i]);
    // A three-component colour resets alpha to 1, so an alpha left by an earlier glColor4 does not
    // carry over.
    if constexpr (N == 3) color[3] = 1.0f;
    gc->Batch.AttribsSetInBatch |= BatchSetColor;
    // The hook derives the internal and packed colours, or feeds colour
    // material; until lighting picks one there is nothing to derive.
    const ContextProc changed = gc->Procs.ColorChangedProc;
    // Called last, after the colour is complete and the batch marked, so the hook finds the new
    // state.
    if (Present(changed)) changed(gc);
}

// Unlike StoreColor this calls no hook: the index is stored as a plain float and the shared colour
// bit is the only other trace it leaves.
template <typename T>
void StoreIndex(T c) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    gc->Attrib.Current.CurrentIndex = PlainComponent(c);
    gc->Batch.AttribsSetInBatch |= BatchSetColor;
}

// Integer normals go through the signed unit rule, so zero is not exact: glNormal3b(0, 0, 127)
// stores (1/255, 1/255, 1). The length is left as given.
template <typename T>
void StoreNormal(const T* v) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    float* normal = gc->Attrib.Current.CurrentNormal;
    for (int i = 0; i < 3; ++i) normal[i] = UnitComponent(gc, v[i]);
    gc->Batch.AttribsSetInBatch |= BatchSetNormal;
}

// All four coordinates are written: missing t and r are 0, a missing q 1.
template <int N, typename T>
void StoreTexCoord(const T* v) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    static constexpr float Missing[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float* tex = gc->Attrib.Current.CurrentTexCoord;
    // v[i] is read only while i < N. That is why glTexCoord1 can pass the address of its single
    // argument, and why glTexCoord2 after glTexCoord4 does not keep the old r and q.
    for (int i = 0; i < 4; ++i) tex[i] = i < N ? PlainComponent(v[i]) : Missing[i];
    gc->Batch.AttribsSetInBatch |= BatchSetTexCoord;
}

}  // namespace

// The scalar forms gather their arguments into the array the vector forms
// pass, so each family has one store per source type.

#define PONTREL_COLOR_ENTRIES(sfx, T)                                               \
    extern "C" void STDCALL glColor3##sfx(T red, T green, T blue) {                 \
        const T v[3] = {red, green, blue};                                          \
        StoreColor<3>(v);                                                           \
    }                                                                               \
    extern "C" void STDCALL glColor3##sfx##v(const T* v) { StoreColor<3>(v); }      \
    extern "C" void STDCALL glColor4##sfx(T red, T green, T blue, T alpha) {        \
        const T v[4] = {red, green, blue, alpha};                                   \
        StoreColor<4>(v);                                                           \
    }                                                                               \
    extern "C" void STDCALL glColor4##sfx##v(const T* v) { StoreColor<4>(v); }

// Each line below defines four entry points for one type: three and four components, each as
// scalars and as a vector. The type of the array picks the conversion rule, so adding a type here
// also needs a branch for it in UnitComponent.
PONTREL_COLOR_ENTRIES(b, GLbyte)
PONTREL_COLOR_ENTRIES(d, GLdouble)
PONTREL_COLOR_ENTRIES(f, GLfloat)
PONTREL_COLOR_ENTRIES(i, GLint)
PONTREL_COLOR_ENTRIES(s, GLshort)
PONTREL_COLOR_ENTRIES(ub, GLubyte)
PONTREL_COLOR_ENTRIES(ui, GLuint)
PONTREL_COLOR_ENTRIES(us, GLushort)
#undef PONTREL_COLOR_ENTRIES

#define PONTREL_INDEX_ENTRIES(sfx, T)                              \
    extern "C" void STDCALL glIndex##sfx(T c) { StoreIndex(c); } \
    extern "C" void STDCALL glIndex##sfx##v(const T* c) { StoreIndex(*c); }

PONTREL_INDEX_ENTRIES(d, GLdouble)
PONTREL_INDEX_ENTRIES(f, GLfloat)
PONTREL_INDEX_ENTRIES(i, GLint)
PONTREL_INDEX_ENTRIES(s, GLshort)
PONTREL_INDEX_ENTRIES(ub, GLubyte)
#undef PONTREL_INDEX_ENTRIES

#define PONTREL_NORMAL_ENTRIES(sfx, T)                          \
    extern "C" void STDCALL glNormal3##sfx(T nx, T ny, T nz) { \
        const T v[3] = {nx, ny, nz};                            \
        StoreNormal(v);                                         \
    }                                                           \
    extern "C" void STDCALL glNormal3##sfx##v(const T* v) { StoreNormal(v); }

PONTREL_NORMAL_ENTRIES(b, GLbyte)
PONTREL_NORMAL_ENTRIES(d, GLdouble)
PONTREL_NORMAL_ENTRIES(f, GLfloat)
PONTREL_NORMAL_ENTRIES(i, GLint)
PONTREL_NORMAL_ENTRIES(s, GLshort)
#undef PONTREL_NORMAL_ENTRIES

#define PONTREL_TEXCOORD_ENTRIES(sfx, T)                                                   \
    extern "C" void STDCALL glTexCoord1##sfx(T s) { StoreTexCoord<1>(&s); }               \
    extern "C" void STDCALL glTexCoord1##sfx##v(const T* v) { StoreTexCoord<1>(v); }      \
    extern "C" void STDCALL glTexCoord2##sfx(T s, T t) {                                  \
        const T v[2] = {s, t};                                                             \
        StoreTexCoord<2>(v);                                                               \
    }                                                                                      \
    extern "C" void STDCALL glTexCoord2##sfx##v(const T* v) { StoreTexCoord<2>(v); }      \
    extern "C" void STDCALL glTexCoord3##sfx(T s, T t, T r) {                             \
        const T v[3] = {s, t, r};                                                          \
        StoreTexCoord<3>(v);                                                               \
    }                                                                                      \
    extern "C" void STDCALL glTexCoord3##sfx##v(const T* v) { StoreTexCoord<3>(v); }      \
    extern "C" void STDCALL glTexCoord4##sfx(T s, T t, T r, T q) {                        \
        const T v[4] = {s, t, r, q};                                                       \
        StoreTexCoord<4>(v);                                                               \
    }                                                                                      \
    extern "C" void STDCALL glTexCoord4##sfx##v(const T* v) { StoreTexCoord<4>(v); }

PONTREL_TEXCOORD_ENTRIES(d, GLdouble)
PONTREL_TEXCOORD_ENTRIES(f, GLfloat)
PONTREL_TEXCOORD_ENTRIES(i, GLint)
PONTREL_TEXCOORD_ENTRIES(s, GLshort)
#undef PONTREL_TEXCOORD_ENTRIES

// The byte is kept as passed: any non-zero value is a boundary edge.
extern "C" void STDCALL glEdgeFlag(GLboolean flag) {
    // Stores the flag and nothing more. No bit in AttribsSetInBatch is raised, so code that looks
    // at those bits cannot tell that the edge flag was set.
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    gc->Attrib.Current.CurrentEdgeFlag = flag;
}

// Reads one byte through the pointer and shares the scalar form's path, so the two cannot drift
// apart. The pointer is read even when there is no current context.
extern "C" void STDCALL glEdgeFlagv(const GLboolean* flag) { glEdgeFlag(*flag); }
