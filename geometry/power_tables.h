// Shared 256-entry tables of x^e for the specular and spot exponents.
#pragma once

#include "include/gl_context.h"

// The table of exponent e, with one reference for the caller; the cache
// keeps up to 32 exponents (more while all of them are in use).
SpecularTable* GetSpecularTable(GLContext* gc, float exponent);
// ReleaseSpecularTable, CreateSpecularCache and FreeSpecularCache live with
// the context set-up (geometry/geometry_context_state.h).
void ReleaseSpecularTable(GLContext* gc, SpecularTable* table);

// x^e through a table: false when x is below the table's threshold (the
// term is absent); past the last sample the factor is exactly 1.
inline bool LookUpPower(const float* values, float threshold, float scale, float x, float* factor) {
    const float offset = x - threshold;
    if (!values || offset < 0.0f) return false;
    const float index = scale * offset + 0.5f;
    if (!(index < 256.0f)) {
        *factor = 1.0f;
        return true;
    }
    *factor = values[static_cast<int32_t>(index)];
    return true;
}
