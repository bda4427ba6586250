// Every GL entry point of the driver, in dispatch-slot order. This list is the
// only place the entries are named; the dispatch tables, the thunks, the
// null stand-ins, the driver's declarations (entry_points.h) and the
// programs' prototypes (platform/opengl32/gl.h) are all generated from it.
//
// X(stem, slot, argument bytes, pass-through, return type, parameters)
//   stem         the entry name without "gl"
//   slot         position in the dispatch block (word slot + 1)
//   bytes        what the callee removes from the stack: each argument
//                rounded up to 4 bytes, GLdouble 8
//   pass-through 1 when the command runs at once while a display list is
//                compiled, so the compile table holds the immediate entry
#pragma once

#include "include/gl_types.h"

// clang-format off
#define PONTREL_CORE_ENTRIES(X) \
    X(NewList, 0, 8, 1, void, (GLuint list, GLenum mode)) \
    X(EndList, 1, 0, 1, void, ()) \
    X(CallList, 2, 4, 0, void, (GLuint list)) \
    X(CallLists, 3, 12, 0, void, (GLsizei n, GLenum type, const GLvoid* lists)) \
    X(DeleteLists, 4, 8, 1, void, (GLuint list, GLsizei range)) \
    X(GenLists, 5, 4, 1, GLuint, (GLsizei range)) \
    X(ListBase, 6, 4, 0, void, (GLuint base)) \
    X(Begin, 7, 4, 0, void, (GLenum mode)) \
    X(Bitmap, 8, 28, 0, void, (GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove, const GLubyte* bitmap)) \
    X(Color3b, 9, 12, 0, void, (GLbyte red, GLbyte green, GLbyte blue)) \
    X(Color3bv, 10, 4, 0, void, (const GLbyte* v)) \
    X(Color3d, 11, 24, 0, void, (GLdouble red, GLdouble green, GLdouble blue)) \
    X(Color3dv, 12, 4, 0, void, (const GLdouble* v)) \
    X(Color3f, 13, 12, 0, void, (GLfloat red, GLfloat green, GLfloat blue)) \
    X(Color3fv, 14, 4, 0, void, (const GLfloat* v)) \
    X(Color3i, 15, 12, 0, void, (GLint red, GLint green, GLint blue)) \
    X(Color3iv, 16, 4, 0, void, (const GLint* v)) \
    X(Color3s, 17, 12, 0, void, (GLshort red, GLshort green, GLshort blue)) \
    X(Color3sv, 18, 4, 0, void, (const GLshort* v)) \
    X(Color3ub, 19, 12, 0, void, (GLubyte red, GLubyte green, GLubyte blue)) \
    X(Color3ubv, 20, 4, 0, void, (const GLubyte* v)) \
    X(Color3ui, 21, 12, 0, void, (GLuint red, GLuint green, GLuint blue)) \
    X(Color3uiv, 22, 4, 0, void, (const GLuint* v)) \
    X(Color3us, 23, 12, 0, void, (GLushort red, GLushort green, GLushort blue)) \
    X(Color3usv, 24, 4, 0, void, (const GLushort* v)) \
    X(Color4b, 25, 16, 0, void, (GLbyte red, GLbyte green, GLbyte blue, GLbyte alpha)) \
    X(Color4bv, 26, 4, 0, void, (const GLbyte* v)) \
    X(Color4d, 27, 32, 0, void, (GLdouble red, GLdouble green, GLdouble blue, GLdouble alpha)) \
    X(Color4dv, 28, 4, 0, void, (const GLdouble* v)) \
    X(Color4f, 29, 16, 0, void, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)) \
    X(Color4fv, 30, 4, 0, void, (const GLfloat* v)) \
    X(Color4i, 31, 16, 0, void, (GLint red, GLint green, GLint blue, GLint alpha)) \
    X(Color4iv, 32, 4, 0, void, (const GLint* v)) \
    X(Color4s, 33, 16, 0, void, (GLshort red, GLshort green, GLshort blue, GLshort alpha)) \
    X(Color4sv, 34, 4, 0, void, (const GLshort* v)) \
    X(Color4ub, 35, 16, 0, void, (GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha)) \
    X(Color4ubv, 36, 4, 0, void, (const GLubyte* v)) \
    X(Color4ui, 37, 16, 0, void, (GLuint red, GLuint green, GLuint blue, GLuint alpha)) \
    X(Color4uiv, 38, 4, 0, void, (const GLuint* v)) \
    X(Color4us, 39, 16, 0, void, (GLushort red, GLushort green, GLushort blue, GLushort alpha)) \
    X(Color4usv, 40, 4, 0, void, (const GLushort* v)) \
    X(EdgeFlag, 41, 4, 0, void, (GLboolean flag)) \
    X(EdgeFlagv, 42, 4, 0, void, (const GLboolean* flag)) \
    X(End, 43, 0, 0, void, ()) \
    X(Indexd, 44, 8, 0, void, (GLdouble c)) \
    X(Indexdv, 45, 4, 0, void, (const GLdouble* c)) \
    X(Indexf, 46, 4, 0, void, (GLfloat c)) \
    X(Indexfv, 47, 4, 0, void, (const GLfloat* c)) \
    X(Indexi, 48, 4, 0, void, (GLint c)) \
    X(Indexiv, 49, 4, 0, void, (const GLint* c)) \
    X(Indexs, 50, 4, 0, void, (GLshort c)) \
    X(Indexsv, 51, 4, 0, void, (const GLshort* c)) \
    X(Normal3b, 52, 12, 0, void, (GLbyte nx, GLbyte ny, GLbyte nz)) \
    X(Normal3bv, 53, 4, 0, void, (const GLbyte* v)) \
    X(Normal3d, 54, 24, 0, void, (GLdouble nx, GLdouble ny, GLdouble nz)) \
    X(Normal3dv, 55, 4, 0, void, (const GLdouble* v)) \
    X(Normal3f, 56, 12, 0, void, (GLfloat nx, GLfloat ny, GLfloat nz)) \
    X(Normal3fv, 57, 4, 0, void, (const GLfloat* v)) \
    X(Normal3i, 58, 12, 0, void, (GLint nx, GLint ny, GLint nz)) \
    X(Normal3iv, 59, 4, 0, void, (const GLint* v)) \
    X(Normal3s, 60, 12, 0, void, (GLshort nx, GLshort ny, GLshort nz)) \
    X(Normal3sv, 61, 4, 0, void, (const GLshort* v)) \
    X(RasterPos2d, 62, 16, 0, void, (GLdouble x, GLdouble y)) \
    X(RasterPos2dv, 63, 4, 0, void, (const GLdouble* v)) \
    X(RasterPos2f, 64, 8, 0, void, (GLfloat x, GLfloat y)) \
    X(RasterPos2fv, 65, 4, 0, void, (const GLfloat* v)) \
    X(RasterPos2i, 66, 8, 0, void, (GLint x, GLint y)) \
    X(RasterPos2iv, 67, 4, 0, void, (const GLint* v)) \
    X(RasterPos2s, 68, 8, 0, void, (GLshort x, GLshort y)) \
    X(RasterPos2sv, 69, 4, 0, void, (const GLshort* v)) \
    X(RasterPos3d, 70, 24, 0, void, (GLdouble x, GLdouble y, GLdouble z)) \
    X(RasterPos3dv, 71, 4, 0, void, (const GLdouble* v)) \
    X(RasterPos3f, 72, 12, 0, void, (GLfloat x, GLfloat y, GLfloat z)) \
    X(RasterPos3fv, 73, 4, 0, void, (const GLfloat* v)) \
    X(RasterPos3i, 74, 12, 0, void, (GLint x, GLint y, GLint z)) \
    X(RasterPos3iv, 75, 4, 0, void, (const GLint* v)) \
    X(RasterPos3s, 76, 12, 0, void, (GLshort x, GLshort y, GLshort z)) \
    X(RasterPos3sv, 77, 4, 0, void, (const GLshort* v)) \
    X(RasterPos4d, 78, 32, 0, void, (GLdouble x, GLdouble y, GLdouble z, GLdouble w)) \
    X(RasterPos4dv, 79, 4, 0, void, (const GLdouble* v)) \
    X(RasterPos4f, 80, 16, 0, void, (GLfloat x, GLfloat y, GLfloat z, GLfloat w)) \
    X(RasterPos4fv, 81, 4, 0, void, (const GLfloat* v)) \
    X(RasterPos4i, 82, 16, 0, void, (GLint x, GLint y, GLint z, GLint w)) \
    X(RasterPos4iv, 83, 4, 0, void, (const GLint* v)) \
    X(RasterPos4s, 84, 16, 0, void, (GLshort x, GLshort y, GLshort z, GLshort w)) \
    X(RasterPos4sv, 85, 4, 0, void, (const GLshort* v)) \
    X(Rectd, 86, 32, 0, void, (GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2)) \
    X(Rectdv, 87, 8, 0, void, (const GLdouble* v1, const GLdouble* v2)) \
    X(Rectf, 88, 16, 0, void, (GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2)) \
    X(Rectfv, 89, 8, 0, void, (const GLfloat* v1, const GLfloat* v2)) \
    X(Recti, 90, 16, 0, void, (GLint x1, GLint y1, GLint x2, GLint y2)) \
    X(Rectiv, 91, 8, 0, void, (const GLint* v1, const GLint* v2)) \
    X(Rects, 92, 16, 0, void, (GLshort x1, GLshort y1, GLshort x2, GLshort y2)) \
    X(Rectsv, 93, 8, 0, void, (const GLshort* v1, const GLshort* v2)) \
    X(TexCoord1d, 94, 8, 0, void, (GLdouble s)) \
    X(TexCoord1dv, 95, 4, 0, void, (const GLdouble* v)) \
    X(TexCoord1f, 96, 4, 0, void, (GLfloat s)) \
    X(TexCoord1fv, 97, 4, 0, void, (const GLfloat* v)) \
    X(TexCoord1i, 98, 4, 0, void, (GLint s)) \
    X(TexCoord1iv, 99, 4, 0, void, (const GLint* v)) \
    X(TexCoord1s, 100, 4, 0, void, (GLshort s)) \
    X(TexCoord1sv, 101, 4, 0, void, (const GLshort* v)) \
    X(TexCoord2d, 102, 16, 0, void, (GLdouble s, GLdouble t)) \
    X(TexCoord2dv, 103, 4, 0, void, (const GLdouble* v)) \
    X(TexCoord2f, 104, 8, 0, void, (GLfloat s, GLfloat t)) \
    X(TexCoord2fv, 105, 4, 0, void, (const GLfloat* v)) \
    X(TexCoord2i, 106, 8, 0, void, (GLint s, GLint t)) \
    X(TexCoord2iv, 107, 4, 0, void, (const GLint* v)) \
    X(TexCoord2s, 108, 8, 0, void, (GLshort s, GLshort t)) \
    X(TexCoord2sv, 109, 4, 0, void, (const GLshort* v)) \
    X(TexCoord3d, 110, 24, 0, void, (GLdouble s, GLdouble t, GLdouble r)) \
    X(TexCoord3dv, 111, 4, 0, void, (const GLdouble* v)) \
    X(TexCoord3f, 112, 12, 0, void, (GLfloat s, GLfloat t, GLfloat r)) \
    X(TexCoord3fv, 113, 4, 0, void, (const GLfloat* v)) \
    X(TexCoord3i, 114, 12, 0, void, (GLint s, GLint t, GLint r)) \
    X(TexCoord3iv, 115, 4, 0, void, (const GLint* v)) \
    X(TexCoord3s, 116, 12, 0, void, (GLshort s, GLshort t, GLshort r)) \
    X(TexCoord3sv, 117, 4, 0, void, (const GLshort* v)) \
    X(TexCoord4d, 118, 32, 0, void, (GLdouble s, GLdouble t, GLdouble r, GLdouble q)) \
    X(TexCoord4dv, 119, 4, 0, void, (const GLdouble* v)) \
    X(TexCoord4f, 120, 16, 0, void, (GLfloat s, GLfloat t, GLfloat r, GLfloat q)) \
    X(TexCoord4fv, 121, 4, 0, void, (const GLfloat* v)) \
    X(TexCoord4i, 122, 16, 0, void, (GLint s, GLint t, GLint r, GLint q)) \
    X(TexCoord4iv, 123, 4, 0, void, (const GLint* v)) \
    X(TexCoord4s, 124, 16, 0, void, (GLshort s, GLshort t, GLshort r, GLshort q)) \
    X(TexCoord4sv, 125, 4, 0, void, (const GLshort* v)) \
    X(Vertex2d, 126, 16, 0, void, (GLdouble x, GLdouble y)) \
    X(Vertex2dv, 127, 4, 0, void, (const GLdouble* v)) \
    X(Vertex2f, 128, 8, 0, void, (GLfloat x, GLfloat y)) \
    X(Vertex2fv, 129, 4, 0, void, (const GLfloat* v)) \
    X(Vertex2i, 130, 8, 0, void, (GLint x, GLint y)) \
    X(Vertex2iv, 131, 4, 0, void, (const GLint* v)) \
    X(Vertex2s, 132, 8, 0, void, (GLshort x, GLshort y)) \
    X(Vertex2sv, 133, 4, 0, void, (const GLshort* v)) \
    X(Vertex3d, 134, 24, 0, void, (GLdouble x, GLdouble y, GLdouble z)) \
    X(Vertex3dv, 135, 4, 0, void, (const GLdouble* v)) \
    X(Vertex3f, 136, 12, 0, void, (GLfloat x, GLfloat y, GLfloat z)) \
    X(Vertex3fv, 137, 4, 0, void, (const GLfloat* v)) \
    X(Vertex3i, 138, 12, 0, void, (GLint x, GLint y, GLint z)) \
    X(Vertex3iv, 139, 4, 0, void, (const GLint* v)) \
    X(Vertex3s, 140, 12, 0, void, (GLshort x, GLshort y, GLshort z)) \
    X(Vertex3sv, 141, 4, 0, void, (const GLshort* v)) \
    X(Vertex4d, 142, 32, 0, void, (GLdouble x, GLdouble y, GLdouble z, GLdouble w)) \
    X(Vertex4dv, 143, 4, 0, void, (const GLdouble* v)) \
    X(Vertex4f, 144, 16, 0, void, (GLfloat x, GLfloat y, GLfloat z, GLfloat w)) \
    X(Vertex4fv, 145, 4, 0, void, (const GLfloat* v)) \
    X(Vertex4i, 146, 16, 0, void, (GLint x, GLint y, GLint z, GLint w)) \
    X(Vertex4iv, 147, 4, 0, void, (const GLint* v)) \
    X(Vertex4s, 148, 16, 0, void, (GLshort x, GLshort y, GLshort z, GLshort w)) \
    X(Vertex4sv, 149, 4, 0, void, (const GLshort* v)) \
    X(ClipPlane, 150, 8, 0, void, (GLenum plane, const GLdouble* equation)) \
    X(ColorMaterial, 151, 8, 0, void, (GLenum face, GLenum mode)) \
    X(CullFace, 152, 4, 0, void, (GLenum mode)) \
    X(Fogf, 153, 8, 0, void, (GLenum pname, GLfloat param)) \
    X(Fogfv, 154, 8, 0, void, (GLenum pname, const GLfloat* params)) \
    X(Fogi, 155, 8, 0, void, (GLenum pname, GLint param)) \
    X(Fogiv, 156, 8, 0, void, (GLenum pname, const GLint* params)) \
    X(FrontFace, 157, 4, 0, void, (GLenum mode)) \
    X(Hint, 158, 8, 0, void, (GLenum target, GLenum mode)) \
    X(Lightf, 159, 12, 0, void, (GLenum light, GLenum pname, GLfloat param)) \
    X(Lightfv, 160, 12, 0, void, (GLenum light, GLenum pname, const GLfloat* params)) \
    X(Lighti, 161, 12, 0, void, (GLenum light, GLenum pname, GLint param)) \
    X(Lightiv, 162, 12, 0, void, (GLenum light, GLenum pname, const GLint* params)) \
    X(LightModelf, 163, 8, 0, void, (GLenum pname, GLfloat param)) \
    X(LightModelfv, 164, 8, 0, void, (GLenum pname, const GLfloat* params)) \
    X(LightModeli, 165, 8, 0, void, (GLenum pname, GLint param)) \
    X(LightModeliv, 166, 8, 0, void, (GLenum pname, const GLint* params)) \
    X(LineStipple, 167, 8, 0, void, (GLint factor, GLushort pattern)) \
    X(LineWidth, 168, 4, 0, void, (GLfloat width)) \
    X(Materialf, 169, 12, 0, void, (GLenum face, GLenum pname, GLfloat param)) \
    X(Materialfv, 170, 12, 0, void, (GLenum face, GLenum pname, const GLfloat* params)) \
    X(Materiali, 171, 12, 0, void, (GLenum face, GLenum pname, GLint param)) \
    X(Materialiv, 172, 12, 0, void, (GLenum face, GLenum pname, const GLint* params)) \
    X(PointSize, 173, 4, 0, void, (GLfloat size)) \
    X(PolygonMode, 174, 8, 0, void, (GLenum face, GLenum mode)) \
    X(PolygonStipple, 175, 4, 0, void, (const GLubyte* mask)) \
    X(Scissor, 176, 16, 0, void, (GLint x, GLint y, GLsizei width, GLsizei height)) \
    X(ShadeModel, 177, 4, 0, void, (GLenum mode)) \
    X(TexParameterf, 178, 12, 0, void, (GLenum target, GLenum pname, GLfloat param)) \
    X(TexParameterfv, 179, 12, 0, void, (GLenum target, GLenum pname, const GLfloat* params)) \
    X(TexParameteri, 180, 12, 0, void, (GLenum target, GLenum pname, GLint param)) \
    X(TexParameteriv, 181, 12, 0, void, (GLenum target, GLenum pname, const GLint* params)) \
    X(TexImage1D, 182, 32, 0, void, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border, GLenum format, GLenum type, const GLvoid* pixels)) \
    X(TexImage2D, 183, 36, 0, void, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels)) \
    X(TexEnvf, 184, 12, 0, void, (GLenum target, GLenum pname, GLfloat param)) \
    X(TexEnvfv, 185, 12, 0, void, (GLenum target, GLenum pname, const GLfloat* params)) \
    X(TexEnvi, 186, 12, 0, void, (GLenum target, GLenum pname, GLint param)) \
    X(TexEnviv, 187, 12, 0, void, (GLenum target, GLenum pname, const GLint* params)) \
    X(TexGend, 188, 16, 0, void, (GLenum coord, GLenum pname, GLdouble param)) \
    X(TexGendv, 189, 12, 0, void, (GLenum coord, GLenum pname, const GLdouble* params)) \
    X(TexGenf, 190, 12, 0, void, (GLenum coord, GLenum pname, GLfloat param)) \
    X(TexGenfv, 191, 12, 0, void, (GLenum coord, GLenum pname, const GLfloat* params)) \
    X(TexGeni, 192, 12, 0, void, (GLenum coord, GLenum pname, GLint param)) \
    X(TexGeniv, 193, 12, 0, void, (GLenum coord, GLenum pname, const GLint* params)) \
    X(FeedbackBuffer, 194, 12, 1, void, (GLsizei size, GLenum type, GLfloat* buffer)) \
    X(SelectBuffer, 195, 8, 1, void, (GLsizei size, GLuint* buffer)) \
    X(RenderMode, 196, 4, 1, GLint, (GLenum mode)) \
    X(InitNames, 197, 0, 0, void, ()) \
    X(LoadName, 198, 4, 0, void, (GLuint name)) \
    X(PassThrough, 199, 4, 0, void, (GLfloat token)) \
    X(PopName, 200, 0, 0, void, ()) \
    X(PushName, 201, 4, 0, void, (GLuint name)) \
    X(DrawBuffer, 202, 4, 0, void, (GLenum mode)) \
    X(Clear, 203, 4, 0, void, (GLbitfield mask)) \
    X(ClearAccum, 204, 16, 0, void, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)) \
    X(ClearIndex, 205, 4, 0, void, (GLfloat c)) \
    X(ClearColor, 206, 16, 0, void, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha)) \
    X(ClearStencil, 207, 4, 0, void, (GLint s)) \
    X(ClearDepth, 208, 8, 0, void, (GLclampd depth)) \
    X(StencilMask, 209, 4, 0, void, (GLuint mask)) \
    X(ColorMask, 210, 16, 0, void, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha)) \
    X(DepthMask, 211, 4, 0, void, (GLboolean flag)) \
    X(IndexMask, 212, 4, 0, void, (GLuint mask)) \
    X(Accum, 213, 8, 0, void, (GLenum op, GLfloat value)) \
    X(Disable, 214, 4, 0, void, (GLenum cap)) \
    X(Enable, 215, 4, 0, void, (GLenum cap)) \
    X(Finish, 216, 0, 1, void, ()) \
    X(Flush, 217, 0, 1, void, ()) \
    X(PopAttrib, 218, 0, 0, void, ()) \
    X(PushAttrib, 219, 4, 0, void, (GLbitfield mask)) \
    X(Map1d, 220, 32, 0, void, (GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points)) \
    X(Map1f, 221, 24, 0, void, (GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points)) \
    X(Map2d, 222, 56, 0, void, (GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points)) \
    X(Map2f, 223, 40, 0, void, (GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2, GLint vstride, GLint vorder, const GLfloat* points)) \
    X(MapGrid1d, 224, 20, 0, void, (GLint un, GLdouble u1, GLdouble u2)) \
    X(MapGrid1f, 225, 12, 0, void, (GLint un, GLfloat u1, GLfloat u2)) \
    X(MapGrid2d, 226, 40, 0, void, (GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2)) \
    X(MapGrid2f, 227, 24, 0, void, (GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2)) \
    X(EvalCoord1d, 228, 8, 0, void, (GLdouble u)) \
    X(EvalCoord1dv, 229, 4, 0, void, (const GLdouble* u)) \
    X(EvalCoord1f, 230, 4, 0, void, (GLfloat u)) \
    X(EvalCoord1fv, 231, 4, 0, void, (const GLfloat* u)) \
    X(EvalCoord2d, 232, 16, 0, void, (GLdouble u, GLdouble v)) \
    X(EvalCoord2dv, 233, 4, 0, void, (const GLdouble* u)) \
    X(EvalCoord2f, 234, 8, 0, void, (GLfloat u, GLfloat v)) \
    X(EvalCoord2fv, 235, 4, 0, void, (const GLfloat* u)) \
    X(EvalMesh1, 236, 12, 0, void, (GLenum mode, GLint i1, GLint i2)) \
    X(EvalPoint1, 237, 4, 0, void, (GLint i)) \
    X(EvalMesh2, 238, 20, 0, void, (GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2)) \
    X(EvalPoint2, 239, 8, 0, void, (GLint i, GLint j)) \
    X(AlphaFunc, 240, 8, 0, void, (GLenum func, GLclampf ref)) \
    X(BlendFunc, 241, 8, 0, void, (GLenum sfactor, GLenum dfactor)) \
    X(LogicOp, 242, 4, 0, void, (GLenum opcode)) \
    X(StencilFunc, 243, 12, 0, void, (GLenum func, GLint ref, GLuint mask)) \
    X(StencilOp, 244, 12, 0, void, (GLenum fail, GLenum zfail, GLenum zpass)) \
    X(DepthFunc, 245, 4, 0, void, (GLenum func)) \
    X(PixelZoom, 246, 8, 0, void, (GLfloat xfactor, GLfloat yfactor)) \
    X(PixelTransferf, 247, 8, 0, void, (GLenum pname, GLfloat param)) \
    X(PixelTransferi, 248, 8, 0, void, (GLenum pname, GLint param)) \
    X(PixelStoref, 249, 8, 1, void, (GLenum pname, GLfloat param)) \
    X(PixelStorei, 250, 8, 1, void, (GLenum pname, GLint param)) \
    X(PixelMapfv, 251, 12, 0, void, (GLenum map, GLsizei mapsize, const GLfloat* values)) \
    X(PixelMapuiv, 252, 12, 0, void, (GLenum map, GLsizei mapsize, const GLuint* values)) \
    X(PixelMapusv, 253, 12, 0, void, (GLenum map, GLsizei mapsize, const GLushort* values)) \
    X(ReadBuffer, 254, 4, 0, void, (GLenum mode)) \
    X(CopyPixels, 255, 20, 0, void, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum type)) \
    X(ReadPixels, 256, 28, 1, void, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels)) \
    X(DrawPixels, 257, 20, 0, void, (GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels)) \
    X(GetBooleanv, 258, 8, 1, void, (GLenum pname, GLboolean* params)) \
    X(GetClipPlane, 259, 8, 1, void, (GLenum plane, GLdouble* equation)) \
    X(GetDoublev, 260, 8, 1, void, (GLenum pname, GLdouble* params)) \
    X(GetError, 261, 0, 1, GLenum, ()) \
    X(GetFloatv, 262, 8, 1, void, (GLenum pname, GLfloat* params)) \
    X(GetIntegerv, 263, 8, 1, void, (GLenum pname, GLint* params)) \
    X(GetLightfv, 264, 12, 1, void, (GLenum light, GLenum pname, GLfloat* params)) \
    X(GetLightiv, 265, 12, 1, void, (GLenum light, GLenum pname, GLint* params)) \
    X(GetMapdv, 266, 12, 1, void, (GLenum target, GLenum query, GLdouble* v)) \
    X(GetMapfv, 267, 12, 1, void, (GLenum target, GLenum query, GLfloat* v)) \
    X(GetMapiv, 268, 12, 1, void, (GLenum target, GLenum query, GLint* v)) \
    X(GetMaterialfv, 269, 12, 1, void, (GLenum face, GLenum pname, GLfloat* params)) \
    X(GetMaterialiv, 270, 12, 1, void, (GLenum face, GLenum pname, GLint* params)) \
    X(GetPixelMapfv, 271, 8, 1, void, (GLenum map, GLfloat* values)) \
    X(GetPixelMapuiv, 272, 8, 1, void, (GLenum map, GLuint* values)) \
    X(GetPixelMapusv, 273, 8, 1, void, (GLenum map, GLushort* values)) \
    X(GetPolygonStipple, 274, 4, 1, void, (GLubyte* mask)) \
    X(GetString, 275, 4, 1, const GLubyte*, (GLenum name)) \
    X(GetTexEnvfv, 276, 12, 1, void, (GLenum target, GLenum pname, GLfloat* params)) \
    X(GetTexEnviv, 277, 12, 1, void, (GLenum target, GLenum pname, GLint* params)) \
    X(GetTexGendv, 278, 12, 1, void, (GLenum coord, GLenum pname, GLdouble* params)) \
    X(GetTexGenfv, 279, 12, 1, void, (GLenum coord, GLenum pname, GLfloat* params)) \
    X(GetTexGeniv, 280, 12, 1, void, (GLenum coord, GLenum pname, GLint* params)) \
    X(GetTexImage, 281, 20, 1, void, (GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels)) \
    X(GetTexParameterfv, 282, 12, 1, void, (GLenum target, GLenum pname, GLfloat* params)) \
    X(GetTexParameteriv, 283, 12, 1, void, (GLenum target, GLenum pname, GLint* params)) \
    X(GetTexLevelParameterfv, 284, 16, 1, void, (GLenum target, GLint level, GLenum pname, GLfloat* params)) \
    X(GetTexLevelParameteriv, 285, 16, 1, void, (GLenum target, GLint level, GLenum pname, GLint* params)) \
    X(IsEnabled, 286, 4, 1, GLboolean, (GLenum cap)) \
    X(IsList, 287, 4, 1, GLboolean, (GLuint list)) \
    X(DepthRange, 288, 16, 0, void, (GLclampd zNear, GLclampd zFar)) \
    X(Frustum, 289, 48, 0, void, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar)) \
    X(LoadIdentity, 290, 0, 0, void, ()) \
    X(LoadMatrixf, 291, 4, 0, void, (const GLfloat* m)) \
    X(LoadMatrixd, 292, 4, 0, void, (const GLdouble* m)) \
    X(MatrixMode, 293, 4, 0, void, (GLenum mode)) \
    X(MultMatrixf, 294, 4, 0, void, (const GLfloat* m)) \
    X(MultMatrixd, 295, 4, 0, void, (const GLdouble* m)) \
    X(Ortho, 296, 48, 0, void, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar)) \
    X(PopMatrix, 297, 0, 0, void, ()) \
    X(PushMatrix, 298, 0, 0, void, ()) \
    X(Rotated, 299, 32, 0, void, (GLdouble angle, GLdouble x, GLdouble y, GLdouble z)) \
    X(Rotatef, 300, 16, 0, void, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z)) \
    X(Scaled, 301, 24, 0, void, (GLdouble x, GLdouble y, GLdouble z)) \
    X(Scalef, 302, 12, 0, void, (GLfloat x, GLfloat y, GLfloat z)) \
    X(Translated, 303, 24, 0, void, (GLdouble x, GLdouble y, GLdouble z)) \
    X(Translatef, 304, 12, 0, void, (GLfloat x, GLfloat y, GLfloat z)) \
    X(Viewport, 305, 16, 0, void, (GLint x, GLint y, GLsizei width, GLsizei height)) \
    X(ArrayElement, 306, 4, 0, void, (GLint i)) \
    X(BindTexture, 307, 8, 0, void, (GLenum target, GLuint texture)) \
    X(ColorPointer, 308, 16, 1, void, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)) \
    X(DisableClientState, 309, 4, 1, void, (GLenum array)) \
    X(DrawArrays, 310, 12, 0, void, (GLenum mode, GLint first, GLsizei count)) \
    X(DrawElements, 311, 16, 0, void, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices)) \
    X(EdgeFlagPointer, 312, 8, 1, void, (GLsizei stride, const GLvoid* pointer)) \
    X(EnableClientState, 313, 4, 1, void, (GLenum array)) \
    X(IndexPointer, 314, 12, 1, void, (GLenum type, GLsizei stride, const GLvoid* pointer)) \
    X(Indexub, 315, 4, 0, void, (GLubyte c)) \
    X(Indexubv, 316, 4, 0, void, (const GLubyte* c)) \
    X(InterleavedArrays, 317, 12, 1, void, (GLenum format, GLsizei stride, const GLvoid* pointer)) \
    X(NormalPointer, 318, 12, 1, void, (GLenum type, GLsizei stride, const GLvoid* pointer)) \
    X(PolygonOffset, 319, 8, 0, void, (GLfloat factor, GLfloat units)) \
    X(TexCoordPointer, 320, 16, 1, void, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)) \
    X(VertexPointer, 321, 16, 1, void, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)) \
    X(AreTexturesResident, 322, 12, 1, GLboolean, (GLsizei n, const GLuint* textures, GLboolean* residences)) \
    X(CopyTexImage1D, 323, 28, 0, void, (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLint border)) \
    X(CopyTexImage2D, 324, 32, 0, void, (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border)) \
    X(CopyTexSubImage1D, 325, 24, 0, void, (GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width)) \
    X(CopyTexSubImage2D, 326, 32, 0, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height)) \
    X(DeleteTextures, 327, 8, 1, void, (GLsizei n, const GLuint* textures)) \
    X(GenTextures, 328, 8, 1, void, (GLsizei n, GLuint* textures)) \
    X(GetPointerv, 329, 8, 1, void, (GLenum pname, GLvoid** params)) \
    X(IsTexture, 330, 4, 1, GLboolean, (GLuint texture)) \
    X(PrioritizeTextures, 331, 12, 0, void, (GLsizei n, const GLuint* textures, const GLclampf* priorities)) \
    X(TexSubImage1D, 332, 28, 0, void, (GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type, const GLvoid* pixels)) \
    X(TexSubImage2D, 333, 36, 0, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels)) \
    X(PopClientAttrib, 334, 0, 1, void, ()) \
    X(PushClientAttrib, 335, 4, 1, void, (GLbitfield mask))

// Numbering carries on from the core list: PushClientAttrib has slot 335, so this list starts at
// 336, and its last entry, slot 357, lands in word 358 of the block. An entry here has its own
// slot even where its parameters equal a core entry's, as with DrawArraysEXT (338) and DrawArrays
// (310). The array pointer entries also take a count, so ColorPointerEXT removes 20 bytes against
// 16 for ColorPointer. A // comment placed between rows would swallow the rows after it, because
// the backslashes join the lines before comments are stripped.
#define PONTREL_EXTENSION_ENTRIES(X) \
    X(ArrayElementEXT, 336, 4, 0, void, (GLint i)) \
    X(ColorPointerEXT, 337, 20, 1, void, (GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer)) \
    X(DrawArraysEXT, 338, 12, 0, void, (GLenum mode, GLint first, GLsizei count)) \
    X(EdgeFlagPointerEXT, 339, 12, 1, void, (GLsizei stride, GLsizei count, const GLboolean* pointer)) \
    X(GetPointervEXT, 340, 8, 1, void, (GLenum pname, GLvoid** params)) \
    X(IndexPointerEXT, 341, 16, 1, void, (GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer)) \
    X(NormalPointerEXT, 342, 16, 1, void, (GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer)) \
    X(TexCoordPointerEXT, 343, 20, 1, void, (GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer)) \
    X(VertexPointerEXT, 344, 20, 1, void, (GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer)) \
    X(ColorSubTableEXT, 345, 24, 0, void, (GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type, const GLvoid* data)) \
    X(ColorTableEXT, 346, 24, 0, void, (GLenum target, GLenum internalformat, GLsizei width, GLenum format, GLenum type, const GLvoid* table)) \
    X(CopyColorTableEXT, 347, 20, 0, void, (GLenum target, GLenum internalformat, GLint x, GLint y, GLsizei width)) \
    X(GetColorTableEXT, 348, 16, 1, void, (GLenum target, GLenum format, GLenum type, GLvoid* data)) \
    X(GetColorTableParameterfvEXT, 349, 12, 1, void, (GLenum target, GLenum pname, GLfloat* params)) \
    X(GetColorTableParameterivEXT, 350, 12, 1, void, (GLenum target, GLenum pname, GLint* params)) \
    X(LockArraysEXT, 351, 8, 1, void, (GLint first, GLsizei count)) \
    X(UnlockArraysEXT, 352, 0, 1, void, ()) \
    X(CullParameterdvSGI, 353, 8, 1, void, (GLenum pname, GLdouble* params)) \
    X(CullParameterfvSGI, 354, 8, 1, void, (GLenum pname, GLfloat* params)) \
    X(IndexFuncSGI, 355, 8, 0, void, (GLenum func, GLclampf ref)) \
    X(IndexMaterialSGI, 356, 8, 0, void, (GLenum face, GLenum mode)) \
    X(AddSwapHintRectWIN, 357, 16, 1, void, (GLint x, GLint y, GLsizei width, GLsizei height))
// clang-format on

#define PONTREL_ENTRIES(X) PONTREL_CORE_ENTRIES(X) PONTREL_EXTENSION_ENTRIES(X)

// Argument bytes a stdcall callee of this function type removes.
template <typename F>
struct EntryArgumentBytes;
// Matches a plain function type, the form the list yields: ret and params written side by side, as
// in void (GLfloat width), spell one, and A collects its parameter types. The parentheses around
// params also keep its commas from splitting the macro argument. R is matched but does not enter
// the sum. The primary template above has no body, so a type that fits neither specialization
// stops the build instead of yielding a default size.
template <typename R, typename... A>
struct EntryArgumentBytes<R(A...)> {
    // Adding 3 and clearing the low two bits rounds each size up to a multiple of 4: a GLubyte
    // gives (1 + 3) & ~3 = 4, a GLushort (2 + 3) & ~3 = 4, a GLfloat stays 4 and a GLdouble stays
    // 8. MapGrid1d, with one GLint and two GLdoubles, sums to 4 + 8 + 8 = 20. The leading 0u is
    // needed for entries without parameters such as End: a fold over + with an empty pack does not
    // compile unless it has a start value, and here it yields 0.
    static constexpr uint32_t Value = (0u + ... + ((sizeof(A) + 3u) & ~3u));
};
// A pointer to an entry counts only when it is stdcall, so a prototype that
// lost its convention fails the check as one with the wrong arguments does.
template <typename R, typename... A>
struct EntryArgumentBytes<R(STDCALL*)(A...)> : EntryArgumentBytes<R(A...)> {};

namespace entry_points_check {

// Compares the byte count written by hand in a row with the one computed from the same row's
// parameters. The two must agree because a stdcall callee pops its own arguments: a stub that
// popped 12 bytes where the caller pushed 16 would leave the caller's stack pointer 4 bytes off.
// Map2d shows the sum at work: four GLdoubles make 32, the target, two strides, two orders and the
// pointer make 24, together 56. The # operator puts the stem into the message, so a failure on
// Begin reads "argument bytes of glBegin".
#define PONTREL_CHECK_BYTES(stem, slot, bytes, passThrough, ret, params) \
    static_assert(EntryArgumentBytes<ret params>::Value == bytes, "argument bytes of gl" #stem);
// Expands to one static_assert per entry, core and extension, so each source file that includes
// this header repeats the check at no run-time cost. All of them come from this single line, which
// is where a compiler will point, so the entry has to be found from the message text. The byte
// counts assume 4-byte pointers: Color3bv takes one pointer and says 4, which would fail in a
// build where pointers have 8 bytes.
PONTREL_ENTRIES(PONTREL_CHECK_BYTES)
#undef PONTREL_CHECK_BYTES

#define PONTREL_SLOT_OF(stem, slot, bytes, passThrough, ret, params) slot,
#define PONTREL_PASS_OF(stem, slot, bytes, passThrough, ret, params) passThrough,
inline constexpr uint32_t CoreSlots[] = {PONTREL_CORE_ENTRIES(PONTREL_SLOT_OF)};
// Each row expands to its slot number and a comma, so the two lists join without a separator and
// the last comma is one an initializer allows. The array index is the row's position and the value
// is the slot the row claims; SlotsInOrder compares the two. CoreSlots above is kept apart so that
// the boundary between the lists can be checked as well as the total.
inline constexpr uint32_t AllSlots[] = {PONTREL_ENTRIES(PONTREL_SLOT_OF)};
// Runs parallel to AllSlots, one flag per row in the same order, so an index here is also a slot
// number as long as SlotsInOrder holds. The braces reject a negative flag at once, since turning
// -1 into uint32_t is a narrowing conversion; a positive value that is too large gets through and
// is left to PassThroughCount.
inline constexpr uint32_t PassThrough[] = {PONTREL_ENTRIES(PONTREL_PASS_OF)};
#undef PONTREL_SLOT_OF
#undef PONTREL_PASS_OF

// Requires each row's slot number to equal its position in the joined list. One comparison thus
// catches a duplicate, a gap and two rows in the wrong order: if Begin (7) and Bitmap (8) changed
// places, position 7 would hold 8 and the result would be false. This is what lets a table filled
// in list order be indexed with the Slot constants of DispatchSlot, which take the written number
// and not the position. Being constexpr, it runs inside the static_assert below.
constexpr bool SlotsInOrder() {
    // The bound comes from the array itself and not from a written 358, so a list that has grown
    // or shrunk is still walked to its end without reading past it. The length is judged
    // separately, which lets a wrong count and a wrong order show up as two different messages.
    for (uint32_t i = 0; i < sizeof(AllSlots) / sizeof(AllSlots[0]); ++i)
        if (AllSlots[i] != i) return false;
    // True says only that the rows count up from 0 without a break. A list cut off at the end, say
    // after slot 350, would pass here too, so the result means the full range 0 to 357 only
    // together with the count of 358 asserted below.
    return true;
}
// Adds up the pass-through flags, which works as a count because they are 0 or 1. The total guards
// the split between commands that are recorded in a display list and commands that run at once:
// changing one flag by accident moves it by one and stops the build. Two opposite changes cancel
// out, though, so when flags are edited in pairs, the rows themselves must be compared with the
// meaning given at the top of the list.
constexpr uint32_t PassThroughCount() {
    // Unsigned like the flags, so that the ~0u returned for a bad flag and the normal total share
    // one return type. With 358 rows the sum of valid flags cannot exceed 358, far below the range
    // of the type.
    uint32_t n = 0;
    // Visits core and extension flags alike, so the total covers both lists. The order of the rows
    // has no effect on it; order is left to SlotsInOrder.
    for (uint32_t flag : PassThrough) {
        // Without this test a flag of 2 could make up for a 1 that was lost elsewhere, and the sum
        // would still be 73. The return value ~0u is 4294967295, which no list of this size can
        // reach by counting, so the assertion below is certain to fail. Leaving at the first bad
        // flag also keeps later rows from adding to the marker.
        if (flag > 1) return ~0u;
        // Rows for recorded commands add 0 and rows for immediate ones add 1, so no branch is
        // needed. NewList, EndList, CallList, CallLists and DeleteLists, with flags 1, 1, 0, 0 and
        // 1, bring the running total to 3.
        n += flag;
    }
    // Reached only when the whole list holds nothing but 0 and 1, so the value is a true count of
    // the immediate commands and can be compared with a fixed number.
    return n;
}

// Pins the boundary between the two lists, which the other checks would not notice moving. If the
// PushClientAttrib row went to the head of the extension list, the joined list would still have
// 358 rows in perfect order, but the core list would be down to 335. The number matches
// DispatchCoreCount in dispatch_block.h, which is written out separately there, and the comment on
// the block's Count field.
static_assert(sizeof(CoreSlots) / sizeof(CoreSlots[0]) == 336, "336 core entries");
// The total matches DispatchSlotCount, 336 + 22, which sizes the Slots array of DispatchBlock but
// is not computed from this list, so the two have to be changed together. A further extension
// would take slot 358 and make this 359, and DispatchExtensionCount would become 23. The block
// would then have 1 + 359 + 3 = 363 words and fail its own assertion of 362, so the list cannot
// grow without touching the layout that the front library reads.
static_assert(sizeof(AllSlots) / sizeof(AllSlots[0]) == 358, "336 core and 22 extension entries");
// Together with the count above, this fixes the whole numbering: 358 rows, each holding its own
// position, leave no slot unused and none claimed twice. A new row inserted in the middle would
// fail here unless the later rows were renumbered, and renumbering would move existing entries to
// other words of the dispatch block. New entries therefore belong at the end of the extension
// list.
static_assert(SlotsInOrder(), "slots run 0 to 357 in list order");
// The total is made up of 58 core and 15 extension entries. In the core list these are the
// display-list management commands, feedback and selection setup, RenderMode, Finish and Flush,
// pixel storage, ReadPixels, the queries, the client array and client attribute commands, and
// texture name creation and deletion. An entry added with flag 1 raises the number here; one added
// with flag 0 leaves it unchanged, so a recorded command is noticed only by the count of rows.
static_assert(PassThroughCount() == 73, "73 commands run at once during compilation");

}  // namespace entry_points_check
