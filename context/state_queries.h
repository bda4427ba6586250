// The generic state queries and the one conversion of queried values into
// the type the caller asked for, which the per-object queries share.
#pragma once

#include <cstdint>

#include "context/state_entry.h"
#include "include/gl_context.h"
#include "include/gl_types.h"

// How a stored value converts depends on what it is, not on where it lives.
enum QueryKind : uint32_t {
    QueryFloat = 0,    // floats in user units
    QueryInt = 3,      // signed words: enums, counts, sizes, masks
    QueryBoolean = 4,  // bytes
    QueryUnit = 5,     // floats the GL treats as normalised: colours, normals, depths
    QueryColor = 6,    // four floats in internal colour units
};

// The type the caller asked for, in the order glGetFloatv, glGetDoublev,
// glGetIntegerv, glGetBooleanv.
enum QueryType : uint32_t {
    QueryAsFloat = 1,
    QueryAsDouble = 2,
    QueryAsInteger = 3,
    QueryAsBoolean = 4,
};

// Queries are refused between glBegin and glEnd and neither flush nor mark.
inline constexpr StateEntryRule QueryEntryRule{FlushAt::Never, false, 0, 0, 0, 0, 0};

// Writes count values of the given kind to out as the requested type
// (GLfloat, GLdouble, GLint or GLboolean). A QueryColor source converts all
// four channels for the float, double and integer types whatever count is.
// An unknown kind or type writes nothing.
void ConvertQueryValues(const GLContext* gc, uint32_t kind, const void* values, uint32_t type, void* out,
                        int32_t count);

// The body of the four glGet*v entries: pname's values written to params as
// type.
void GetStateValues(GLenum pname, void* params, uint32_t type);
