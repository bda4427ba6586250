// OpenGL 1.1 scalar types and the calling convention of every GL entry point.
#pragma once

#include <cstddef>
#include <cstdint>

#define STDCALL __attribute__((stdcall))
#define FASTCALL __attribute__((fastcall))

typedef uint32_t GLenum;
typedef uint8_t GLboolean;
typedef uint32_t GLbitfield;
typedef int8_t GLbyte;
typedef int16_t GLshort;
typedef int32_t GLint;
typedef int32_t GLsizei;
typedef uint8_t GLubyte;
typedef uint16_t GLushort;
typedef uint32_t GLuint;
typedef float GLfloat;
typedef float GLclampf;
typedef double GLdouble;
typedef double GLclampd;
typedef void GLvoid;

static_assert(sizeof(void*) == 4, "the driver targets 32-bit x86");
