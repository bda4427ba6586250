// The lighting blocks a created context has, on a zeroed test context: the
// light sources and records, an identity modelview and the cache of x^e
// tables; and their release.
#pragma once

#include "geometry/geometry_context_state.h"
#include "geometry/matrix_math.h"
#include "geometry/power_tables.h"
#include "include/gl_context.h"

inline void AttachLightingBlocks(GLContext* gc, int32_t maxLights, LightSource* lights, LightRecord* records,
                                 MatrixStackEntry* modelview) {
    gc->Constants.MaxLights = maxLights;
    gc->Procs.NormalizeProc = NormalizeVector;
    gc->Attrib.Lighting.LightSources = lights;
    gc->LightingDerived.LightRecords = records;
    gc->LightingDerived.FrontMaterialDerived.CachedShininess = -1.0f;
    gc->LightingDerived.BackMaterialDerived.CachedShininess = -1.0f;
    IdentityMatrix(&modelview->Matrix);
    IdentityMatrix(&modelview->Inverse);
    gc->MatrixStacks.ModelviewTop = modelview;
    CreateSpecularCache(gc);
}

inline void ReleaseLightingBlocks(GLContext* gc, LightRecord* records, int32_t count) {
    LightingDerived& d = gc->LightingDerived;
    ReleaseSpecularTable(gc, d.FrontMaterialDerived.SpecularTableRef);
    ReleaseSpecularTable(gc, d.BackMaterialDerived.SpecularTableRef);
    for (int32_t i = 0; i < count; ++i) ReleaseSpecularTable(gc, records[i].SpotTableRef);
    FreeSpecularCache(gc);
}
