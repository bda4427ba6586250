// The light, light-model, material and colour-material entries' procedures
// that other code shares: the compile-mode material entries check their
// arguments the same way, and glPopAttrib re-picks colour material.
#pragma once

#include <cstdint>

#include "include/gl_context.h"
#include "include/gl_types.h"

// 0 when glMaterial would take (face, pname) with this first value, else the
// error it records. Only GL_SHININESS reads the value (range 0 .. 128).
GLenum CheckMaterialArgs(GLenum face, GLenum pname, GLfloat firstValue);

// One glMaterialfv / glMaterialiv call whose arguments passed the checks:
// up to four values, floats or integers as given.
struct MaterialCall {
    GLenum face;
    GLenum pname;
    uint32_t isInt;
    uint32_t values[4];
};
// The calls in order as one material entry: the completion of pending
// vertices, every store, then one re-derivation of the material and, under
// colour material, the current colour applied again.
void ApplyMaterialCalls(const MaterialCall* calls, uint32_t count);

// Store the values of one glMaterialfv / glMaterialiv name into a face's
// record and return the Material*Changed bits of what they touched (0 for a
// name they do not store).
uint32_t SetMaterialfv(GLContext* gc, MaterialState* material, GLenum pname, const GLfloat* params);
uint32_t SetMaterialiv(GLContext* gc, MaterialState* material, GLenum pname, const GLint* params);

// After a light's SpotDirection (x, y, z) is stored: turns it into the
// eye-space direction (upper 3x3 of the modelview, fourth component 0) and
// writes its unit vector into the light's derived record.
void UpdateSpotDirection(GLContext* gc, int32_t light);

// The colour-material face or mode in force changed: re-pick the
// colour-material procedures (ColorMaterialPicker) and apply the current
// colour through them (ColorChangedProc). Either step is skipped while its
// slot is empty. glColorMaterial calls it when GL_COLOR_MATERIAL is enabled.
void RepickColorMaterial(GLContext* gc);
