#include "geometry/light_vectors.h"

// out = Modelview^-1 x v: Inverse holds the inverse with rows and columns
// exchanged, so row i of the inverse is m[4i] .. m[4i + 3].
void TransformVector4(float* out, const float* v, const float* m) {
    float t[4];
    for (int i = 0; i < 4; ++i)
        t[i] = m[4 * i] * v[0] + m[4 * i + 1] * v[1] + m[4 * i + 2] * v[2] + m[4 * i + 3] * v[3];
    for (int i = 0; i < 4; ++i) out[i] = t[i];
}

void TransformLightVectors(GLContext* gc) {
    const MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop;
    if (!top) return;
    // The stale flag is not looked at: the inverse update calls this again.
    for (LightRecord* light = gc->LightingDerived.EnabledLights; light; light = light->LightNext) {
        TransformVector4(light->ObjectLightDirection, light->LightDirection, top->Inverse.M);
        TransformVector4(light->ObjectHalfVector, light->HalfVector, top->Inverse.M);
    }
}
