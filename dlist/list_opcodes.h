// The opcode table of compiled GL calls. Every row names the opcode and how
// its payload is laid out; the compile entries and the executors are both
// generated from these rows, so a payload is written and read by one layout.
#pragma once

#include <cstdint>

#include "include/gl_types.h"

// What a list accumulates about its contents while it is built.
enum : uint32_t {
    // Bit 0 stays out of the restore step: ReplayFlatList shifts contentFlags right by one, which
    // drops it. Vertex payloads reserve four bytes for the whole flag word after the coordinates,
    // so the flags have to fit in 32 bits. For Vertex3f that word sits at offset 12 of a 16-byte
    // payload.
    ContentVertex = 0x1,
    // Normal, colour and texture coordinate must stay adjacent and in this order, because
    // ReplayFlatList uses (contentFlags >> 1) & 7 as the index into RestoreListAttributesTable. A
    // list with normals and texture coordinates has 0x2 | 0x8 = 0xA, which gives index 5, so
    // RestoreListAttributes<5> puts back those two and leaves the current colour alone.
    ContentNormal = 0x2,
    // Shifts down to mask 2, which selects RestoreColor. That step copies the colour, the user
    // colour and the packed colour, then calls ColorChangedProc if one is set, so a replay ends
    // with the derived colour state brought up to date too.
    ContentColor = 0x4,
    // Shifts down to mask 4, the top bit of the three-bit table index. A new flag placed between
    // the normal and this one would select the wrong restore function.
    ContentTexCoord = 0x8,
    // Becomes 8 after the shift and is masked off, so no index value is restored from the
    // primitive record. None is needed, because index calls are not among those dropped from the
    // replay array: they run again on each replay, even inside a cached primitive.
    ContentIndex = 0x10,
    // A raster position call between glBegin and glEnd makes PrimitivesCacheable refuse the list,
    // since KeptInPrimitive does not accept it. Outside a primitive it is kept in the replay array
    // like other state calls.
    ContentRasterPos = 0x20,
    // Rectangles follow the same rule as raster positions: one inside a primitive stops caching
    // for the whole list, while one outside is simply run again from the replay array.
    ContentRect = 0x40,
    ContentInBegin = 0x80,
    // Does not by itself force the generic array. NeedsGenericRun looks only at the separate bit
    // for material changes made inside a primitive.
    ContentMaterial = 0x100,
    // Matters only together with EnableColorMaterial, when a colour change inside a primitive is
    // also a material change that the cached vertices cannot reproduce. NeedsGenericRun tests the
    // pair on each run, so the same list can replay its cache with colour material off and take
    // arrayA once it is enabled.
    ContentColorInBegin = 0x200,
    // Forces the generic array whatever the enables are. ExecuteFlatList then returns before it
    // reaches arrayB, so no first run takes place and execProc is not switched to ReplayFlatList.
    ContentMaterialInBegin = 0x400,
};

// clang-format off
// Vector calls: X(opcode, scalar stem, vector stem, element type, count, content flag).
// The scalar form stores its arguments as the vector form's array; the
// executor calls the vector entry with the payload.
#define PONTREL_LIST_VECTOR_OPS(X) \
    X(5, Color3b, Color3bv, GLbyte, 3, ContentColor) \
    X(6, Color3d, Color3dv, GLdouble, 3, ContentColor) \
    X(7, Color3f, Color3fv, GLfloat, 3, ContentColor) \
    X(8, Color3i, Color3iv, GLint, 3, ContentColor) \
    X(9, Color3s, Color3sv, GLshort, 3, ContentColor) \
    X(10, Color3ub, Color3ubv, GLubyte, 3, ContentColor) \
    X(11, Color3ui, Color3uiv, GLuint, 3, ContentColor) \
    X(12, Color3us, Color3usv, GLushort, 3, ContentColor) \
    X(13, Color4b, Color4bv, GLbyte, 4, ContentColor) \
    X(14, Color4d, Color4dv, GLdouble, 4, ContentColor) \
    X(15, Color4f, Color4fv, GLfloat, 4, ContentColor) \
    X(16, Color4i, Color4iv, GLint, 4, ContentColor) \
    X(17, Color4s, Color4sv, GLshort, 4, ContentColor) \
    X(18, Color4ub, Color4ubv, GLubyte, 4, ContentColor) \
    X(19, Color4ui, Color4uiv, GLuint, 4, ContentColor) \
    X(20, Color4us, Color4usv, GLushort, 4, ContentColor) \
    X(21, EdgeFlag, EdgeFlagv, GLboolean, 1, 0) \
    X(23, Indexd, Indexdv, GLdouble, 1, ContentIndex) \
    X(24, Indexf, Indexfv, GLfloat, 1, ContentIndex) \
    X(25, Indexi, Indexiv, GLint, 1, ContentIndex) \
    X(26, Indexs, Indexsv, GLshort, 1, ContentIndex) \
    X(27, Normal3b, Normal3bv, GLbyte, 3, ContentNormal) \
    X(28, Normal3d, Normal3dv, GLdouble, 3, ContentNormal) \
    X(29, Normal3f, Normal3fv, GLfloat, 3, ContentNormal) \
    X(30, Normal3i, Normal3iv, GLint, 3, ContentNormal) \
    X(31, Normal3s, Normal3sv, GLshort, 3, ContentNormal) \
    X(32, RasterPos2d, RasterPos2dv, GLdouble, 2, ContentRasterPos) \
    X(33, RasterPos2f, RasterPos2fv, GLfloat, 2, ContentRasterPos) \
    X(34, RasterPos2i, RasterPos2iv, GLint, 2, ContentRasterPos) \
    X(35, RasterPos2s, RasterPos2sv, GLshort, 2, ContentRasterPos) \
    X(36, RasterPos3d, RasterPos3dv, GLdouble, 3, ContentRasterPos) \
    X(37, RasterPos3f, RasterPos3fv, GLfloat, 3, ContentRasterPos) \
    X(38, RasterPos3i, RasterPos3iv, GLint, 3, ContentRasterPos) \
    X(39, RasterPos3s, RasterPos3sv, GLshort, 3, ContentRasterPos) \
    X(40, RasterPos4d, RasterPos4dv, GLdouble, 4, ContentRasterPos) \
    X(41, RasterPos4f, RasterPos4fv, GLfloat, 4, ContentRasterPos) \
    X(42, RasterPos4i, RasterPos4iv, GLint, 4, ContentRasterPos) \
    X(43, RasterPos4s, RasterPos4sv, GLshort, 4, ContentRasterPos) \
    X(48, TexCoord1d, TexCoord1dv, GLdouble, 1, ContentTexCoord) \
    X(49, TexCoord1f, TexCoord1fv, GLfloat, 1, ContentTexCoord) \
    X(50, TexCoord1i, TexCoord1iv, GLint, 1, ContentTexCoord) \
    X(51, TexCoord1s, TexCoord1sv, GLshort, 1, ContentTexCoord) \
    X(52, TexCoord2d, TexCoord2dv, GLdouble, 2, ContentTexCoord) \
    X(53, TexCoord2f, TexCoord2fv, GLfloat, 2, ContentTexCoord) \
    X(54, TexCoord2i, TexCoord2iv, GLint, 2, ContentTexCoord) \
    X(55, TexCoord2s, TexCoord2sv, GLshort, 2, ContentTexCoord) \
    X(56, TexCoord3d, TexCoord3dv, GLdouble, 3, ContentTexCoord) \
    X(57, TexCoord3f, TexCoord3fv, GLfloat, 3, ContentTexCoord) \
    X(58, TexCoord3i, TexCoord3iv, GLint, 3, ContentTexCoord) \
    X(59, TexCoord3s, TexCoord3sv, GLshort, 3, ContentTexCoord) \
    X(60, TexCoord4d, TexCoord4dv, GLdouble, 4, ContentTexCoord) \
    X(61, TexCoord4f, TexCoord4fv, GLfloat, 4, ContentTexCoord) \
    X(62, TexCoord4i, TexCoord4iv, GLint, 4, ContentTexCoord) \
    X(63, TexCoord4s, TexCoord4sv, GLshort, 4, ContentTexCoord) \
    X(149, EvalCoord1d, EvalCoord1dv, GLdouble, 1, 0) \
    X(150, EvalCoord1f, EvalCoord1fv, GLfloat, 1, 0) \
    X(151, EvalCoord2d, EvalCoord2dv, GLdouble, 2, 0) \
    X(152, EvalCoord2f, EvalCoord2fv, GLfloat, 2, 0) \
    X(207, Indexub, Indexubv, GLubyte, 1, 0)

// Vertices: as vector calls, with the list's content word after the coordinates.
#define PONTREL_LIST_VERTEX_OPS(X) \
    X(64, Vertex2d, Vertex2dv, GLdouble, 2, ContentVertex) \
    X(65, Vertex2f, Vertex2fv, GLfloat, 2, ContentVertex) \
    X(66, Vertex2i, Vertex2iv, GLint, 2, ContentVertex) \
    X(67, Vertex2s, Vertex2sv, GLshort, 2, ContentVertex) \
    X(68, Vertex3d, Vertex3dv, GLdouble, 3, ContentVertex) \
    X(69, Vertex3f, Vertex3fv, GLfloat, 3, ContentVertex) \
    X(70, Vertex3i, Vertex3iv, GLint, 3, ContentVertex) \
    X(71, Vertex3s, Vertex3sv, GLshort, 3, ContentVertex) \
    X(72, Vertex4d, Vertex4dv, GLdouble, 4, ContentVertex) \
    X(73, Vertex4f, Vertex4fv, GLfloat, 4, ContentVertex) \
    X(74, Vertex4i, Vertex4iv, GLint, 4, ContentVertex) \
    X(75, Vertex4s, Vertex4sv, GLshort, 4, ContentVertex)

// Rectangles: the four values; the executor hands the two halves to the
// vector entry.
#define PONTREL_LIST_RECT_OPS(X) \
    X(44, Rectd, Rectdv, GLdouble, 4, ContentRect) \
    X(45, Rectf, Rectfv, GLfloat, 4, ContentRect) \
    X(46, Recti, Rectiv, GLint, 4, ContentRect) \
    X(47, Rects, Rectsv, GLshort, 4, ContentRect)

// Fixed arrays with no scalar form: X(opcode, stem, element type, count).
#define PONTREL_LIST_ARRAY_OPS(X) \
    X(175, LoadMatrixf, GLfloat, 16) \
    X(176, LoadMatrixd, GLdouble, 16) \
    X(178, MultMatrixf, GLfloat, 16) \
    X(179, MultMatrixd, GLdouble, 16)

// Calls recorded with their arguments: X(opcode, stem, argument count).
#define PONTREL_LIST_ARGUMENT_OPS(X) \
    X(2, ListBase, 1) \
    X(77, ColorMaterial, 2) \
    X(78, CullFace, 1) \
    X(79, Fogf, 2) \
    X(81, Fogi, 2) \
    X(83, FrontFace, 1) \
    X(84, Hint, 2) \
    X(93, LineStipple, 2) \
    X(94, LineWidth, 1) \
    X(99, PointSize, 1) \
    X(100, PolygonMode, 2) \
    X(102, Scissor, 4) \
    X(103, ShadeModel, 1) \
    X(120, InitNames, 0) \
    X(121, LoadName, 1) \
    X(122, PassThrough, 1) \
    X(123, PopName, 0) \
    X(124, PushName, 1) \
    X(125, DrawBuffer, 1) \
    X(126, Clear, 1) \
    X(127, ClearAccum, 4) \
    X(128, ClearIndex, 1) \
    X(129, ClearColor, 4) \
    X(130, ClearStencil, 1) \
    X(131, ClearDepth, 1) \
    X(132, StencilMask, 1) \
    X(133, ColorMask, 4) \
    X(134, DepthMask, 1) \
    X(135, IndexMask, 1) \
    X(136, Accum, 2) \
    X(139, PopAttrib, 0) \
    X(140, PushAttrib, 1) \
    X(145, MapGrid1d, 3) \
    X(146, MapGrid1f, 3) \
    X(147, MapGrid2d, 6) \
    X(148, MapGrid2f, 6) \
    X(153, EvalMesh1, 3) \
    X(154, EvalPoint1, 1) \
    X(155, EvalMesh2, 5) \
    X(156, EvalPoint2, 2) \
    X(157, AlphaFunc, 2) \
    X(158, BlendFunc, 2) \
    X(159, LogicOp, 1) \
    X(160, StencilFunc, 3) \
    X(161, StencilOp, 3) \
    X(162, DepthFunc, 1) \
    X(163, PixelZoom, 2) \
    X(164, PixelTransferf, 2) \
    X(165, PixelTransferi, 2) \
    X(169, ReadBuffer, 1) \
    X(170, CopyPixels, 5) \
    X(172, DepthRange, 2) \
    X(173, Frustum, 6) \
    X(174, LoadIdentity, 0) \
    X(177, MatrixMode, 1) \
    X(180, Ortho, 6) \
    X(181, PopMatrix, 0) \
    X(182, PushMatrix, 0) \
    X(183, Rotated, 4) \
    X(184, Rotatef, 4) \
    X(185, Scaled, 3) \
    X(186, Scalef, 3) \
    X(187, Translated, 3) \
    X(188, Translatef, 3) \
    X(189, Viewport, 4) \
    X(194, CopyColorTableEXT, 5) \
    X(198, PolygonOffset, 2) \
    X(199, CopyTexImage1D, 7) \
    X(200, CopyTexImage2D, 8) \
    X(201, CopyTexSubImage1D, 6) \
    X(202, CopyTexSubImage2D, 8) \
    X(205, BindTexture, 2) \
    X(208, IndexFuncSGI, 2) \
    X(209, IndexMaterialSGI, 2)

// Counted parameters: X(opcode, vector stem, value type, count procedure,
// has a first argument).
#define PONTREL_LIST_COUNTED_OPS(X) \
    X(80, Fogfv, GLfloat, FogParamCount, 0) \
    X(82, Fogiv, GLint, FogParamCount, 0) \
    X(86, Lightfv, GLfloat, LightParamCount, 1) \
    X(88, Lightiv, GLint, LightParamCount, 1) \
    X(90, LightModelfv, GLfloat, LightModelParamCount, 0) \
    X(92, LightModeliv, GLint, LightModelParamCount, 0) \
    X(96, Materialfv, GLfloat, MaterialParamCount, 1) \
    X(98, Materialiv, GLint, MaterialParamCount, 1) \
    X(105, TexParameterfv, GLfloat, TexParameterParamCount, 1) \
    X(107, TexParameteriv, GLint, TexParameterParamCount, 1) \
    X(111, TexEnvfv, GLfloat, TexEnvParamCount, 1) \
    X(113, TexEnviv, GLint, TexEnvParamCount, 1) \
    X(115, TexGendv, GLdouble, TexGenParamCount, 1) \
    X(117, TexGenfv, GLfloat, TexGenParamCount, 1) \
    X(119, TexGeniv, GLint, TexGenParamCount, 1)

// Scalar forms recorded as their vector form with one value (the glFog
// scalars keep opcodes of their own): X(opcode never produced, scalar stem,
// vector stem, argument count).
#define PONTREL_LIST_COUNTED_SCALARS(X) \
    X(85, Lightf, Lightfv, 3) \
    X(87, Lighti, Lightiv, 3) \
    X(89, LightModelf, LightModelfv, 2) \
    X(91, LightModeli, LightModeliv, 2) \
    X(95, Materialf, Materialfv, 3) \
    X(97, Materiali, Materialiv, 3) \
    X(104, TexParameterf, TexParameterfv, 3) \
    X(106, TexParameteri, TexParameteriv, 3) \
    X(110, TexEnvf, TexEnvfv, 3) \
    X(112, TexEnvi, TexEnviv, 3) \
    X(114, TexGend, TexGendv, 3) \
    X(116, TexGenf, TexGenfv, 3) \
    X(118, TexGeni, TexGeniv, 3)

// The rest, each with a compile entry and executor of its own:
// X(opcode, name).
#define PONTREL_LIST_SPECIAL_OPS(X) \
    X(0, CallList) \
    X(1, CallLists) \
    X(3, Begin) \
    X(4, Bitmap) \
    X(22, End) \
    X(76, ClipPlane) \
    X(101, PolygonStipple) \
    X(108, TexImage1D) \
    X(109, TexImage2D) \
    X(137, Disable) \
    X(138, Enable) \
    X(141, Map1d) \
    X(142, Map1f) \
    X(143, Map2d) \
    X(144, Map2f) \
    X(166, PixelMapfv) \
    X(167, PixelMapuiv) \
    X(168, PixelMapusv) \
    X(171, DrawPixels) \
    X(190, Reserved190) \
    X(191, Reserved191) \
    X(192, ColorSubTableEXT) \
    X(193, ColorTableEXT) \
    X(195, Reserved195) \
    X(196, Reserved196) \
    X(197, Reserved197) \
    X(203, TexSubImage1D) \
    X(204, TexSubImage2D) \
    X(206, PrioritizeTextures)

// Special ops past the compiled calls: X(opcode, name).
#define PONTREL_LIST_HIGH_OPS(X) \
    X(1000, BeginLineLoop) \
    X(1001, BeginLineStrip) \
    X(1002, BeginLines) \
    X(1003, BeginPoints) \
    X(1004, BeginPolygon) \
    X(1005, BeginTriangleStrip) \
    X(1006, BeginTriangleFan) \
    X(1007, BeginTriangles) \
    X(1008, BeginQuadStrip) \
    X(1009, BeginQuads) \
    X(1010, ErrorInvalidValue) \
    X(1011, ErrorInvalidEnum) \
    X(1012, ErrorInvalidOperation) \
    X(1013, ErrorReserved) \
    X(1014, MaterialRun) \
    X(1015, ErrorTableTooLarge)
// clang-format on

#define PONTREL_LIST_OPCODE_6(n, name, a, b, c, d) Op##name = n,
// The suffix counts the columns of a row, which must match the macro's parameters exactly, so
// adding a column to a table means changing the macro used here as well. This one serves the array
// rows and the counted scalars: X(175, LoadMatrixf, GLfloat, 16) becomes OpLoadMatrixf = 175.
#define PONTREL_LIST_OPCODE_4(n, name, a, b) Op##name = n,
#define PONTREL_LIST_OPCODE_3(n, name, a) Op##name = n,
#define PONTREL_LIST_OPCODE_2(n, name) Op##name = n,
// Unused columns vanish in the expansion, so count procedures such as FogParamCount need no
// declaration at this point.
#define PONTREL_LIST_OPCODE_5(n, name, a, b, c) Op##name = n,
// The values double as table indexes in ExecutorOf and as bounds in the range tests of the
// flattening, such as OpColor3b to OpColor4us (5 to 20) and OpBeginLineLoop to OpBeginQuads (1000
// to 1009). Renumbering a row or putting an unrelated call inside such a range changes what gets
// cached. The 16-bit type matches ListOp::opcode.
enum ListOpcode : uint16_t {
    // Each value is written out in its row, so the order of tables and rows is free; Indexub is
    // 207 although it follows 152. The enum accepts two rows with the same number without
    // complaint, so uniqueness has to be kept by hand.
    PONTREL_LIST_VECTOR_OPS(PONTREL_LIST_OPCODE_6)
    PONTREL_LIST_VERTEX_OPS(PONTREL_LIST_OPCODE_6)
    PONTREL_LIST_RECT_OPS(PONTREL_LIST_OPCODE_6)
    PONTREL_LIST_ARRAY_OPS(PONTREL_LIST_OPCODE_4)
    PONTREL_LIST_ARGUMENT_OPS(PONTREL_LIST_OPCODE_3)
    PONTREL_LIST_COUNTED_OPS(PONTREL_LIST_OPCODE_5)
    PONTREL_LIST_COUNTED_SCALARS(PONTREL_LIST_OPCODE_4)
    PONTREL_LIST_SPECIAL_OPS(PONTREL_LIST_OPCODE_2)
    PONTREL_LIST_HIGH_OPS(PONTREL_LIST_OPCODE_2)
};
#undef PONTREL_LIST_OPCODE_6
#undef PONTREL_LIST_OPCODE_4
#undef PONTREL_LIST_OPCODE_3
#undef PONTREL_LIST_OPCODE_2
#undef PONTREL_LIST_OPCODE_5

// Enumerators are constant expressions, so they can size the std::array executor tables. The
// unsigned type also shapes the index arithmetic: HighIndex(999) wraps to 4294967295, which fails
// a comparison with ListHighOpcodes.
enum : uint32_t {
    // One more than the highest call opcode, 209. A row numbered 210 without raising this would
    // get a null executor from ExecutorOf, and the flattening would put ExecNothing in its place,
    // so the call would silently do nothing.
    ListCallOpcodes = 210,  // 0..209
    // Opcodes from here to 9999 are looked up after subtracting this base: 1009 reads entry 9.
    // Those from 210 to 999 belong to no table and resolve to null, and those from 10000 up go to
    // a third table.
    ListHighOpcodeBase = 1000,
    // Must grow with the high rows: 1015 reads the last entry, 15, while 1016 would resolve to
    // null and run as ExecNothing.
    ListHighOpcodes = 16,  // 1000..1015
    // Lists can call other lists, themselves included, so the depth needs a bound. OpenGL requires
    // at least 64 levels, so this must not be lowered.
    MaxListNesting = 64,
};

// Index into the tables of the special ops.
constexpr uint32_t HighIndex(uint32_t opcode) { return opcode - ListHighOpcodeBase; }
