// glGetMapfv, glGetMapdv and glGetMapiv: a map's control points, orders and
// domain.
#include "context/state_queries.h"
#include "include/gl_enums.h"

namespace {

void GetMap(GLenum target, GLenum query, void* v, uint32_t type) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return;
    const Evaluators& e = gc->Evaluators;
    const bool twoD = target >= GL_MAP2_COLOR_4;
    // Both map families share one index: GL_MAP1_VERTEX_3 (0x0D97) and GL_MAP2_VERTEX_3 (0x0DB7)
    // each give 7. An enum between the families or past the second gives a large index, which the
    // test below refuses before either descriptor array is touched.
    const uint32_t index = target - (twoD ? GL_MAP2_COLOR_4 : GL_MAP1_COLOR_4);
    if (target < GL_MAP1_COLOR_4 || index >= EvalMapCount) return RefuseStateEntry(GL_INVALID_ENUM);
    const Map1Descriptor& d1 = e.Map1Descriptors[index];
    const Map2Descriptor& d2 = e.Map2Descriptors[index];
    switch (query) {
    case GL_COEFF: {
        const float* points = twoD ? e.Map2ControlPoints[index] : e.Map1ControlPoints[index];
        const int32_t count = twoD ? d2.K * d2.UOrder * d2.VOrder : d1.K * d1.Order;
        // Without stored control points, v is left as it was and no error is recorded here.
        if (points) ConvertQueryValues(gc, QueryFloat, points, type, v, count);
        return;
    }
    case GL_ORDER: {
        // The index is valid for both descriptor arrays, so VOrder can be read for a 1D map as
        // well; the count of 1 keeps it out of the answer.
        const int32_t orders[2] = {twoD ? d2.UOrder : d1.Order, d2.VOrder};
        return ConvertQueryValues(gc, QueryInt, orders, type, v, twoD ? 2 : 1);
    }
    case GL_DOMAIN: {
        const float domain[4] = {twoD ? d2.UFirst : d1.UFirst, twoD ? d2.ULast : d1.ULast, d2.VFirst, d2.VLast};
        return ConvertQueryValues(gc, QueryFloat, domain, type, v, twoD ? 4 : 2);
    }
    default:
        return RefuseStateEntry(GL_INVALID_ENUM);
    }
}

}  // namespace

extern "C" void STDCALL glGetMapfv(GLenum target, GLenum query, GLfloat* v) { GetMap(target, query, v, QueryAsFloat); }
extern "C" void STDCALL glGetMapdv(GLenum target, GLenum query, GLdouble* v) { GetMap(target, query, v, QueryAsDouble); }
extern "C" void STDCALL glGetMapiv(GLenum target, GLenum query, GLint* v) { GetMap(target, query, v, QueryAsInteger); }
