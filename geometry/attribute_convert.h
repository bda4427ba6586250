// Component conversions of the immediate attribute and vertex entries, one
// rule per source type. Every value is rounded to single precision once,
// when it becomes a float; nothing is normalised, and only the 32-bit
// integers, which would pass full scale, are clamped.
#pragma once

#include <type_traits>

#include "context/context_state.h"
#include "context/param_convert.h"
#include "include/gl_context.h"

// Colours and normals: integers map onto [-1, 1] (signed) or [0, 1]
// (unsigned). The signed rule (2c + 1) / (2^b - 1) never gives exactly 0.
template <typename T>
inline float UnitComponent(const GLContext* gc, T c) {
    const float* k = gc->NumericConstants;
    if constexpr (std::is_same_v<T, GLbyte>) {
        // 2c + 1 and its product fit a float's precision, so float
        // arithmetic rounds once; likewise for the two short rules.
        return static_cast<float>(2 * c + 1) * k[NumericUbyteRecip];
    } else if constexpr (std::is_same_v<T, GLubyte>) {
        return gc->UbyteToFloat[c];
    } else if constexpr (std::is_same_v<T, GLshort>) {
        return static_cast<float>(2 * c + 1) * k[NumericUshortRecip];
    } else if constexpr (std::is_same_v<T, GLushort>) {
        return static_cast<float>(c) * k[NumericUshortRecip];
    } else if constexpr (std::is_same_v<T, GLint>) {
        return static_cast<float>(IntToUnit(gc, c));
    } else if constexpr (std::is_same_v<T, GLuint>) {
        return static_cast<float>(UintToUnit(gc, c));
    } else {
        static_assert(std::is_same_v<T, GLfloat> || std::is_same_v<T, GLdouble>, "no unit rule for this type");
        return static_cast<float>(c);
    }
}

// Indices, texture coordinates and vertices: the value itself, never scaled.
template <typename T>
inline float PlainComponent(T c) {
    return static_cast<float>(c);
}

// The forms of a coordinate entry (glVertex, glRasterPos) with two, three
// and four coordinates of one type; each hands an array to forward<N>.
#define PONTREL_COORD_SCALAR_FORMS(stem, sfx, T, forward)        \
    extern "C" void STDCALL gl##stem##2##sfx(T x, T y) {         \
        const T v[2] = {x, y};                                   \
        forward<2>(v);                                           \
    }                                                            \
    extern "C" void STDCALL gl##stem##3##sfx(T x, T y, T z) {    \
        const T v[3] = {x, y, z};                                \
        forward<3>(v);                                           \
    }                                                            \
    extern "C" void STDCALL gl##stem##4##sfx(T x, T y, T z, T w) { \
        const T v[4] = {x, y, z, w};                             \
        forward<4>(v);                                           \
    }
#define PONTREL_COORD_VECTOR_FORMS(stem, sfx, T, forward)                              \
    extern "C" void STDCALL gl##stem##2##sfx##v(const T* v) { forward<2>(v); } \
    extern "C" void STDCALL gl##stem##3##sfx##v(const T* v) { forward<3>(v); } \
    extern "C" void STDCALL gl##stem##4##sfx##v(const T* v) { forward<4>(v); }
