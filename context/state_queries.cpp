// glGetBooleanv, glGetIntegerv, glGetFloatv and glGetDoublev, glGetString
// and glGetPointerv. Every name the generic queries answer is a row of one
// sorted table: where its values live, how many there are and what kind of
// value they are; the kind alone decides the conversion to the caller's type.
#include "context/state_queries.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "context/enables.h"
#include "context/float_bits.h"
#include "context/float_int.h"
#include "context/param_convert.h"
#include "geometry/viewport.h"
#include "include/gl_enums.h"

// --- Conversion -----------------------------------------------------------------

namespace {

// Rounds half away from zero: -0.0 counts as positive, so it reads as 0.
GLint FloatToQueryInt(float v) {
    // A bit pattern above 0x80000000 has the sign bit set and is not -0.0. So -2.5 becomes -3.0
    // and reads as -3, 2.5 becomes 3.0 and reads as 3, and 2.4 becomes 2.9 and reads as 2.
    const float nudged = Bits(v) > 0x80000000u ? v - 0.5f : v + 0.5f;
    return TruncToInt32(nudged);
}

// -0.0 is false.
GLboolean FloatToQueryBoolean(float v) { return !IsZero(v); }

// The pointers arrive untyped, so In must be the type the values are stored as and Out the type
// behind the caller's pointer; nothing here checks either. A count of zero writes nothing.
template <typename Out, typename In, typename Convert>
void ConvertEach(void* out, const void* values, int32_t count, Convert convert) {
    Out* o = static_cast<Out*>(out);
    const In* in = static_cast<const In*>(values);
    for (int32_t i = 0; i < count; ++i) o[i] = convert(in[i]);
}

// read gives the stored value as the integer every type reads.
template <typename In, typename Read>
void ConvertPlain(uint32_t type, const void* values, void* out, int32_t count, Read read) {
    // A type outside these four leaves out unwritten. The boolean form tests the stored value and
    // bypasses read, which agrees with both readers below because they turn non-zero into
    // non-zero; a new reader has to keep that property.
    switch (type) {
    case QueryAsFloat:
        return ConvertEach<GLfloat, In>(out, values, count, [read](In v) { return static_cast<GLfloat>(read(v)); });
    case QueryAsDouble:
        return ConvertEach<GLdouble, In>(out, values, count, [read](In v) { return static_cast<GLdouble>(read(v)); });
    case QueryAsInteger: return ConvertEach<GLint, In>(out, values, count, read);
    case QueryAsBoolean:
        return ConvertEach<GLboolean, In>(out, values, count, [](In v) { return static_cast<GLboolean>(v != 0); });
    }
}

// The identity reader for 32-bit words. The float form can still round: 16777217 reads as 16777216
// through GLfloat but exactly through GLdouble.
GLint IntValue(int32_t v) { return v; }

// Setters keep the byte they were given; every non-zero byte reads back as
// GL_TRUE, so as 1 in every type.
GLint BooleanValue(uint8_t v) { return v != 0; }

void ConvertFloats(uint32_t type, const void* values, void* out, int32_t count, GLint (*toInt)(float)) {
    switch (type) {
    case QueryAsFloat: return ConvertEach<GLfloat, float>(out, values, count, [](float v) { return v; });
    case QueryAsDouble:
        return ConvertEach<GLdouble, float>(out, values, count, [](float v) { return static_cast<GLdouble>(v); });
    case QueryAsInteger: return ConvertEach<GLint, float>(out, values, count, toInt);
    case QueryAsBoolean: return ConvertEach<GLboolean, float>(out, values, count, FloatToQueryBoolean);
    }
}

// Colours are stored multiplied by a per-channel scale, which the numeric forms undo. Those forms
// take no notice of count, and the double form reads four channels, so a QueryColor answer has to
// supply all four. The boolean form needs no unscaling, since a zero channel is zero at either
// scale.
void ConvertColor(const GLContext* gc, uint32_t type, const float* in, void* out, int32_t count) {
    switch (type) {
    case QueryAsFloat: return UnscaleColor(gc, static_cast<GLfloat*>(out), in);
    case QueryAsDouble: {
        const ContextConstants::ChannelScales& r = gc->Constants.ColorScaleRecip;
        const float recip[4] = {r.Red, r.Green, r.Blue, r.Alpha};
        GLdouble* o = static_cast<GLdouble*>(out);
        // The channel is widened before the multiplication, so the product keeps double precision
        // instead of being rounded to float first.
        for (int i = 0; i < 4; ++i) o[i] = static_cast<double>(in[i]) * recip[i];
        return;
    }
    case QueryAsInteger: return UnscaleColorToInt(gc, static_cast<GLint*>(out), in);
    case QueryAsBoolean: return ConvertEach<GLboolean, float>(out, in, count, FloatToQueryBoolean);
    }
}

}  // namespace

// The kind fixes the element type that values must point to: int32_t for QueryInt, uint8_t for
// QueryBoolean and float for the other three. The context is needed for QueryColor alone, whose
// scales it holds. An unknown kind writes nothing.
void ConvertQueryValues(const GLContext* gc, uint32_t kind, const void* values, uint32_t type, void* out,
                        int32_t count) {
    switch (kind) {
    case QueryFloat: return ConvertFloats(type, values, out, count, FloatToQueryInt);
    case QueryInt: return ConvertPlain<int32_t>(type, values, out, count, IntValue);
    case QueryBoolean: return ConvertPlain<uint8_t>(type, values, out, count, BooleanValue);
    case QueryUnit: return ConvertFloats(type, values, out, count, [](float v) { return UnitToQueryInt(v); });
    case QueryColor: return ConvertColor(gc, type, static_cast<const float*>(values), out, count);
    }
}

// --- The table of state names ------------------------------------------------------

namespace {

// Room per kind; the largest answer is a matrix.
constexpr int32_t ScratchRoom = 100;

// One array and one counter per kind, so the array a value lands in records how it must be
// converted. The arrays start uninitialised and the counters at zero: entries at or beyond a
// counter hold no value. A single query fills one of the arrays, and GetStateValues looks for the
// one whose counter moved.
struct QueryScratch {
    GLint Ints[ScratchRoom];
    float Floats[ScratchRoom];
    uint8_t Booleans[ScratchRoom];
    float Units[ScratchRoom];
    float Colors[ScratchRoom];
    int32_t IntCount = 0;
    int32_t FloatCount = 0;
    int32_t BooleanCount = 0;
    int32_t UnitCount = 0;
    int32_t ColorCount = 0;
};

// Values beyond ScratchRoom are dropped instead of overrunning the array. The longest answer in
// the table is 16 values, so the limit of 100 is not reached today.
void AppendInt(QueryScratch& s, GLint v) {
    if (s.IntCount < ScratchRoom) s.Ints[s.IntCount++] = v;
}

void AppendBoolean(QueryScratch& s, uint8_t v) {
    if (s.BooleanCount < ScratchRoom) s.Booleans[s.BooleanCount++] = v;
}

// Floats go to the array of their kind.
void AppendFloat(QueryScratch& s, uint32_t kind, float v) {
    // Every kind other than QueryUnit and QueryColor lands in Floats. The counter below is taken
    // by reference with the same choice, so array and counter must be kept in step when a float
    // kind is added.
    float* values = kind == QueryUnit ? s.Units : kind == QueryColor ? s.Colors : s.Floats;
    int32_t& count = kind == QueryUnit ? s.UnitCount : kind == QueryColor ? s.ColorCount : s.FloatCount;
    if (count < ScratchRoom) values[count++] = v;
}

void AppendFloats(QueryScratch& s, uint32_t kind, const float* v, int32_t n) {
    for (int32_t i = 0; i < n; ++i) AppendFloat(s, kind, v[i]);
}

// How the stored values read. The float forms feed the row's float kind,
// the word forms QueryInt and the byte forms QueryBoolean.
enum class Field : uint8_t {
    // For F32 and F64 the row's Kind matters, because the same stored float may be a plain number,
    // a unit value or a scaled colour.
    F32,
    F64,   // doubles, taken as floats
    Word,  // 32-bit words
    U16,   // zero-extended
    S16,   // sign-extended
    Byte,  // bytes as stored
    Flag,  // 1 when the byte is not zero
    // Nothing is loaded from the context for this form or for the two after it.
    Constant,
    Enable,  // the capability test of glIsEnabled
    Reader,  // computed by the row's procedure
};

// A reader appends its values to the scratch itself, and its choice of append call and kind
// decides the conversion. Appending nothing is allowed and leaves the caller's memory untouched.
typedef void (*StateReader)(GLContext* gc, QueryScratch& s);

// Names consecutive names from Name; name Name + i reads its values from
// Offset + i x NameStep. Count values follow each other at their own size.
struct StateName {
    GLenum Name;
    // At least 1. A row with 8 names starting at GL_LIGHT0 answers GL_LIGHT0 to GL_LIGHT7.
    uint8_t Names;
    // Consulted for the float forms and for constants; the word and byte forms fix their own
    // array, and a reader ignores it.
    uint8_t Kind;
    uint8_t Count;
    Field Type;
    uint32_t Offset;  // into the context; the value itself for a constant
    // Zero for a row with one name, and for capability rows, which are looked up by name instead
    // of by place.
    uint16_t NameStep;
    // Set in Computed rows and null in the others, so Field::Reader must not be used without it.
    StateReader Read;
};

// Byte offsets let one table describe fields of different types and nesting; ReadStateName adds
// them to the context's address. The argument may reach into nested members and constant array
// elements, as in Attrib.Pixel.PixelMaps[0].Size.
#define CTX(field) static_cast<uint32_t>(offsetof(GLContext, field))

// The general form for a single name, used directly where no shorthand below fits, such as
// doubles, 16-bit fields and visual flags.
constexpr StateName At(GLenum name, uint32_t kind, uint8_t count, Field type, uint32_t offset) {
    return {name, 1, static_cast<uint8_t>(kind), count, type, offset, 0, nullptr};
}
constexpr StateName F(GLenum name, uint32_t offset, uint8_t count = 1) {
    return At(name, QueryFloat, count, Field::F32, offset);
}
// Stored just like the rows made by F, but the kind sends integer queries through UnitToQueryInt
// instead of rounding. Choosing the wrong one of the two changes glGetIntegerv and leaves the
// other three queries as they were.
constexpr StateName U(GLenum name, uint32_t offset, uint8_t count = 1) {
    return At(name, QueryUnit, count, Field::F32, offset);
}
// A count above 1 reads on from the named field, so the order of members in the context is part of
// the row. GL_POLYGON_MODE names PolygonModeFront with a count of 2, and its second value is
// whatever word follows that field.
constexpr StateName I(GLenum name, uint32_t offset, uint8_t count = 1) {
    return At(name, QueryInt, count, Field::Word, offset);
}
// The byte is passed on as stored and becomes 0 or 1 during conversion. With a count of 4, as for
// GL_COLOR_WRITEMASK, four adjacent bytes are read.
constexpr StateName B(GLenum name, uint32_t offset, uint8_t count = 1) {
    return At(name, QueryBoolean, count, Field::Byte, offset);
}
// One word for each of several consecutive names, step bytes apart. The hints use a step of 4, so
// the third hint name reads 8 bytes past the first and the fields must lie in the order of the
// names. The pixel map sizes step by a whole PixelMapTable.
constexpr StateName Words(GLenum first, uint8_t names, uint32_t offset, uint16_t step) {
    return {first, names, QueryInt, 1, Field::Word, offset, step, nullptr};
}
// The value travels in the Offset field, so no memory is read for it. The kind should be
// QueryBoolean or QueryInt, since any kind but QueryBoolean is appended as an integer.
constexpr StateName Constant(GLenum name, uint32_t kind, uint32_t value) {
    return At(name, kind, 1, Field::Constant, value);
}
// No offset is given because ReadCapability receives the requested name, which also tells the
// members of a range apart.
constexpr StateName Enables(GLenum first, uint8_t names = 1) {
    return {first, names, QueryBoolean, 1, Field::Enable, 0, 0, nullptr};
}
// Kind and count here are mere fillers; the reader supplies both through what it appends.
constexpr StateName Computed(GLenum name, StateReader read) {
    return {name, 1, QueryFloat, 0, Field::Reader, 0, 0, read};
}

// The client array fields of array i.
constexpr uint32_t ArraySize(int i) { return CTX(ClientArrays.Arrays) + i * sizeof(ArrayState) + offsetof(ArrayState, Size); }
// Array i starts i whole ArrayState records into Arrays, and the field's own offset is added to
// that. Being constexpr, the sum can be used in the constant table.
constexpr uint32_t ArrayType(int i) { return CTX(ClientArrays.Arrays) + i * sizeof(ArrayState) + offsetof(ArrayState, Type); }
constexpr uint32_t ArrayStride(int i) {
    return CTX(ClientArrays.Arrays) + i * sizeof(ArrayState) + offsetof(ArrayState, UserStride);
}
constexpr uint32_t ArrayCount(int i) { return CTX(ClientArrays.Arrays) + i * sizeof(ArrayState) + offsetof(ArrayState, Count); }

// --- Computed values

void ReadRasterColor(GLContext* gc, QueryScratch& s) {
    // In an RGBA context the colour is still scaled, so it is tagged QueryColor and unscaled on
    // conversion. In a colour index context the answer is four plain 1.0 values, which must not be
    // unscaled and so go in as QueryFloat.
    if (gc->Visual.RgbaMode) return AppendFloats(s, QueryColor, gc->Attrib.Current.RasterPos.FrontColor, 4);
    for (int i = 0; i < 4; ++i) AppendFloat(s, QueryFloat, 1.0f);
}

void ReadRasterIndex(GLContext* gc, QueryScratch& s) {
    // The index shares storage with the red channel: FrontColor[0] is the index when the context
    // is not RGBA. In an RGBA context the answer is 1.
    AppendFloat(s, QueryFloat, gc->Visual.RgbaMode ? 1.0f : gc->Attrib.Current.RasterPos.FrontColor[0]);
}

// The four values come from different spaces. Window x and y have the context's bias removed,
// window z is multiplied by DepthMaxRecip to undo the depth scaling, and the last value is the
// clip w, not a window coordinate.
void ReadRasterPosition(GLContext* gc, QueryScratch& s) {
    const VertexRecord& r = gc->Attrib.Current.RasterPos;
    AppendFloat(s, QueryFloat, UnbiasWindowX(gc, r.Window[0]));
    AppendFloat(s, QueryFloat, UnbiasWindowY(gc, r.Window[1]));
    AppendFloat(s, QueryFloat, r.Window[2] * gc->Constants.DepthMaxRecip);
    AppendFloat(s, QueryFloat, r.Clip[3]);
}

// The distance from the eye, approximated by |z| as fog approximates it; eye
// z itself is negative in front of the eye.
void ReadRasterDistance(GLContext* gc, QueryScratch& s) {
    const float z = gc->Attrib.Current.RasterPos.Eye[2];
    AppendFloat(s, QueryFloat, z < 0.0f ? -z : z);
}

// Unscaled here and then tagged QueryUnit, so the conversion must not unscale it a second time.
// Tagging it QueryColor while keeping this UnscaleColor call would divide the scale out twice.
void ReadLightModelAmbient(GLContext* gc, QueryScratch& s) {
    float ambient[4];
    UnscaleColor(gc, ambient, gc->Attrib.Lighting.LightModelState.Ambient);
    AppendFloats(s, QueryUnit, ambient, 4);
}

// Entries in use: the base entry always is.
GLint MatrixStackDepth(const MatrixStackEntry* top, const MatrixStackEntry* base) {
    // The top pointer addresses the matrix in use, not the slot after it, hence the 1 added: top
    // equal to base gives 1, and two entries higher gives 3. A null top gives 0.
    return top ? static_cast<GLint>(top - base) + 1 : 0;
}

void ReadModelviewDepth(GLContext* gc, QueryScratch& s) {
    AppendInt(s, MatrixStackDepth(gc->MatrixStacks.ModelviewTop, gc->MatrixStacks.ModelviewStackBase));
}
void ReadProjectionDepth(GLContext* gc, QueryScratch& s) {
    AppendInt(s, MatrixStackDepth(gc->MatrixStacks.ProjectionTop, gc->MatrixStacks.ProjectionStackBase));
}
void ReadTextureDepth(GLContext* gc, QueryScratch& s) {
    AppendInt(s, MatrixStackDepth(gc->MatrixStacks.TextureMatrixTop, gc->MatrixStacks.TextureStackBase));
}

// With a null top nothing is appended, so the query writes nothing and records no error. Otherwise
// the 16 elements go out in the order they are stored.
void AppendMatrix(QueryScratch& s, const MatrixStackEntry* top) {
    if (top) AppendFloats(s, QueryFloat, top->Matrix.M, 16);
}
void ReadModelviewMatrix(GLContext* gc, QueryScratch& s) { AppendMatrix(s, gc->MatrixStacks.ModelviewTop); }
void ReadProjectionMatrix(GLContext* gc, QueryScratch& s) { AppendMatrix(s, gc->MatrixStacks.ProjectionTop); }
void ReadTextureMatrix(GLContext* gc, QueryScratch& s) { AppendMatrix(s, gc->MatrixStacks.TextureMatrixTop); }

// Unlike the matrix stacks, top equal to base means empty here, so no 1 is added: after two pushes
// the difference is 2. The client attribute stack and the name stack are counted the same way.
void ReadAttribDepth(GLContext* gc, QueryScratch& s) {
    AppendInt(s, static_cast<GLint>(gc->AttribStackTop - gc->AttribStackBase));
}
void ReadClientAttribDepth(GLContext* gc, QueryScratch& s) {
    AppendInt(s, static_cast<GLint>(gc->ClientAttribStackTop - gc->ClientAttribStackBase));
}
// A colour index has no bits in an RGBA context.
void ReadIndexBits(GLContext* gc, QueryScratch& s) {
    AppendInt(s, gc->Visual.RgbaMode ? 0 : static_cast<GLint>(gc->Visual.IndexBits));
}

void ReadNameStackDepth(GLContext* gc, QueryScratch& s) {
    AppendInt(s, static_cast<GLint>(gc->Select.NameStackTop - gc->Select.NameStackBase));
}

// The U and V ranges sit in separate records with other members, so one offset and count cannot
// describe them and they are gathered here. The order is first U, last U, first V, last V. The
// one-dimensional grid has a single range and is a plain row in the table.
void ReadMap2GridDomain(GLContext* gc, QueryScratch& s) {
    const EvalGridAttribs& g = gc->Attrib.EvalGrid;
    const float domain[4] = {g.Map2U.First, g.Map2U.Last, g.Map2V.First, g.Map2V.Last};
    AppendFloats(s, QueryFloat, domain, 4);
}
// U comes before V: a grid of 10 by 20 segments answers 10, then 20.
void ReadMap2GridSegments(GLContext* gc, QueryScratch& s) {
    AppendInt(s, gc->Attrib.EvalGrid.Map2U.Segments);
    AppendInt(s, gc->Attrib.EvalGrid.Map2V.Segments);
}

// Sorted by name.
constexpr StateName StateNames[] = {
    U(GL_CURRENT_COLOR, CTX(Attrib.Current.CurrentUserColor), 4),
    F(GL_CURRENT_INDEX, CTX(Attrib.Current.CurrentIndex)),
    U(GL_CURRENT_NORMAL, CTX(Attrib.Current.CurrentNormal), 3),
    F(GL_CURRENT_TEXTURE_COORDS, CTX(Attrib.Current.CurrentTexCoord), 4),
    Computed(GL_CURRENT_RASTER_COLOR, ReadRasterColor),
    Computed(GL_CURRENT_RASTER_INDEX, ReadRasterIndex),
    F(GL_CURRENT_RASTER_TEXTURE_COORDS, CTX(Attrib.Current.RasterPos.Tex), 4),
    Computed(GL_CURRENT_RASTER_POSITION, ReadRasterPosition),
    B(GL_CURRENT_RASTER_POSITION_VALID, CTX(Attrib.Current.RasterPosValid)),
    Computed(GL_CURRENT_RASTER_DISTANCE, ReadRasterDistance),
    Enables(GL_POINT_SMOOTH),
    F(GL_POINT_SIZE, CTX(Attrib.Point.PointSize)),
    F(GL_POINT_SIZE_RANGE, CTX(Constants.PointSizeRange), 2),
    F(GL_POINT_SIZE_GRANULARITY, CTX(Constants.PointSizeGranularity)),
    Enables(GL_LINE_SMOOTH),
    F(GL_LINE_WIDTH, CTX(Attrib.Line.LineWidth)),
    F(GL_LINE_WIDTH_RANGE, CTX(Constants.LineWidthRange), 2),
    F(GL_LINE_WIDTH_GRANULARITY, CTX(Constants.LineWidthGranularity)),
    Enables(GL_LINE_STIPPLE),
    At(GL_LINE_STIPPLE_PATTERN, QueryInt, 1, Field::U16, CTX(Attrib.Line.LineStipplePattern)),
    At(GL_LINE_STIPPLE_REPEAT, QueryInt, 1, Field::S16, CTX(Attrib.Line.LineStippleRepeat)),
    I(GL_LIST_MODE, CTX(Lists.ListMode)),
    Constant(GL_MAX_LIST_NESTING, QueryInt, 64),
    I(GL_LIST_BASE, CTX(Attrib.ListBase)),
    I(GL_LIST_INDEX, CTX(Lists.ListCompiling)),
    I(GL_POLYGON_MODE, CTX(Attrib.Polygon.PolygonModeFront), 2),
    Enables(GL_POLYGON_SMOOTH),
    Enables(GL_POLYGON_STIPPLE),
    B(GL_EDGE_FLAG, CTX(Attrib.Current.CurrentEdgeFlag)),
    Enables(GL_CULL_FACE),
    I(GL_CULL_FACE_MODE, CTX(Attrib.Polygon.CullFaceMode)),
    I(GL_FRONT_FACE, CTX(Attrib.Polygon.FrontFace)),
    Enables(GL_LIGHTING),
    B(GL_LIGHT_MODEL_LOCAL_VIEWER, CTX(Attrib.Lighting.LightModelState.LocalViewer)),
    B(GL_LIGHT_MODEL_TWO_SIDE, CTX(Attrib.Lighting.LightModelState.TwoSide)),
    Computed(GL_LIGHT_MODEL_AMBIENT, ReadLightModelAmbient),
    I(GL_SHADE_MODEL, CTX(Attrib.Lighting.ShadeModel)),
    I(GL_COLOR_MATERIAL_FACE, CTX(Attrib.Lighting.ColorMaterialFace)),
    I(GL_COLOR_MATERIAL_PARAMETER, CTX(Attrib.Lighting.ColorMaterialMode)),
    Enables(GL_COLOR_MATERIAL),
    Enables(GL_FOG),
    F(GL_FOG_INDEX, CTX(Attrib.Fog.FogIndex)),
    F(GL_FOG_DENSITY, CTX(Attrib.Fog.FogDensity)),
    F(GL_FOG_START, CTX(Attrib.Fog.FogStart)),
    F(GL_FOG_END, CTX(Attrib.Fog.FogEnd)),
    I(GL_FOG_MODE, CTX(Attrib.Fog.FogMode)),
    At(GL_FOG_COLOR, QueryColor, 4, Field::F32, CTX(Attrib.Fog.FogColorUser)),
    At(GL_DEPTH_RANGE, QueryUnit, 2, Field::F64, CTX(Attrib.Viewport.DepthRangeNear)),
    Enables(GL_DEPTH_TEST),
    B(GL_DEPTH_WRITEMASK, CTX(Attrib.Depth.DepthWriteMask)),
    At(GL_DEPTH_CLEAR_VALUE, QueryUnit, 1, Field::F64, CTX(Attrib.Depth.ClearDepth)),
    I(GL_DEPTH_FUNC, CTX(Attrib.Depth.DepthFunc)),
    U(GL_ACCUM_CLEAR_VALUE, CTX(Attrib.AccumClearColor), 4),
    Enables(GL_STENCIL_TEST),
    At(GL_STENCIL_CLEAR_VALUE, QueryInt, 1, Field::S16, CTX(Attrib.Stencil.StencilClear)),
    I(GL_STENCIL_FUNC, CTX(Attrib.Stencil.StencilFunc)),
    At(GL_STENCIL_VALUE_MASK, QueryInt, 1, Field::S16, CTX(Attrib.Stencil.StencilValueMask)),
    I(GL_STENCIL_FAIL, CTX(Attrib.Stencil.StencilFail)),
    I(GL_STENCIL_PASS_DEPTH_FAIL, CTX(Attrib.Stencil.StencilDepthFail)),
    I(GL_STENCIL_PASS_DEPTH_PASS, CTX(Attrib.Stencil.StencilDepthPass)),
    At(GL_STENCIL_REF, QueryInt, 1, Field::S16, CTX(Attrib.Stencil.StencilRef)),
    At(GL_STENCIL_WRITEMASK, QueryInt, 1, Field::S16, CTX(Attrib.Stencil.StencilWriteMask)),
    I(GL_MATRIX_MODE, CTX(Attrib.Transform.MatrixMode)),
    Enables(GL_NORMALIZE),
    I(GL_VIEWPORT, CTX(Attrib.Viewport.ViewportRect), 4),
    Computed(GL_MODELVIEW_STACK_DEPTH, ReadModelviewDepth),
    Computed(GL_PROJECTION_STACK_DEPTH, ReadProjectionDepth),
    Computed(GL_TEXTURE_STACK_DEPTH, ReadTextureDepth),
    Computed(GL_MODELVIEW_MATRIX, ReadModelviewMatrix),
    Computed(GL_PROJECTION_MATRIX, ReadProjectionMatrix),
    Computed(GL_TEXTURE_MATRIX, ReadTextureMatrix),
    Computed(GL_ATTRIB_STACK_DEPTH, ReadAttribDepth),
    // OpenGL 1.1 has it: the client stack's depth, read as the server stack's is.
    Computed(GL_CLIENT_ATTRIB_STACK_DEPTH, ReadClientAttribDepth),
    Enables(GL_ALPHA_TEST),
    I(GL_ALPHA_TEST_FUNC, CTX(Attrib.Color.AlphaFunc)),
    F(GL_ALPHA_TEST_REF, CTX(Attrib.Color.AlphaRef)),
    Enables(GL_DITHER),
    I(GL_BLEND_DST, CTX(Attrib.Color.BlendDst)),
    I(GL_BLEND_SRC, CTX(Attrib.Color.BlendSrc)),
    Enables(GL_BLEND),
    I(GL_LOGIC_OP_MODE, CTX(Attrib.Color.LogicOp)),
    Enables(GL_INDEX_LOGIC_OP),
    Enables(GL_COLOR_LOGIC_OP),
    I(GL_AUX_BUFFERS, CTX(Visual.AuxBuffers)),
    I(GL_DRAW_BUFFER, CTX(Attrib.Color.DrawBufferRequested)),
    I(GL_READ_BUFFER, CTX(Attrib.Pixel.ReadBufferRequested)),
    I(GL_SCISSOR_BOX, CTX(Attrib.Scissor), 4),
    Enables(GL_SCISSOR_TEST),
    F(GL_INDEX_CLEAR_VALUE, CTX(Attrib.Color.ClearIndex)),
    I(GL_INDEX_WRITEMASK, CTX(Attrib.Color.IndexWriteMask)),
    U(GL_COLOR_CLEAR_VALUE, CTX(Attrib.Color.ClearColor), 4),
    B(GL_COLOR_WRITEMASK, CTX(Attrib.Color.ColorWriteMask), 4),
    At(GL_INDEX_MODE, QueryBoolean, 1, Field::Flag, CTX(Visual.IndexMode)),
    At(GL_RGBA_MODE, QueryBoolean, 1, Field::Flag, CTX(Visual.RgbaMode)),
    At(GL_DOUBLEBUFFER, QueryBoolean, 1, Field::Flag, CTX(Visual.DoubleBuffered)),
    Constant(GL_STEREO, QueryBoolean, 0),
    I(GL_RENDER_MODE, CTX(RenderMode)),
    Words(GL_PERSPECTIVE_CORRECTION_HINT, 5, CTX(Attrib.Hints.PerspectiveCorrectionHint), sizeof(uint32_t)),
    Enables(GL_TEXTURE_GEN_S, 4),
    Words(GL_PIXEL_MAP_I_TO_I_SIZE, PixelMapCount, CTX(Attrib.Pixel.PixelMaps[0].Size), sizeof(PixelMapTable)),
    B(GL_UNPACK_SWAP_BYTES, CTX(Attrib.Pixel.Unpack.SwapBytes)),
    B(GL_UNPACK_LSB_FIRST, CTX(Attrib.Pixel.Unpack.LsbFirst)),
    I(GL_UNPACK_ROW_LENGTH, CTX(Attrib.Pixel.Unpack.RowLength)),
    I(GL_UNPACK_SKIP_ROWS, CTX(Attrib.Pixel.Unpack.SkipRows)),
    I(GL_UNPACK_SKIP_PIXELS, CTX(Attrib.Pixel.Unpack.SkipPixels)),
    I(GL_UNPACK_ALIGNMENT, CTX(Attrib.Pixel.Unpack.Alignment)),
    B(GL_PACK_SWAP_BYTES, CTX(Attrib.Pixel.Pack.SwapBytes)),
    B(GL_PACK_LSB_FIRST, CTX(Attrib.Pixel.Pack.LsbFirst)),
    I(GL_PACK_ROW_LENGTH, CTX(Attrib.Pixel.Pack.RowLength)),
    I(GL_PACK_SKIP_ROWS, CTX(Attrib.Pixel.Pack.SkipRows)),
    I(GL_PACK_SKIP_PIXELS, CTX(Attrib.Pixel.Pack.SkipPixels)),
    I(GL_PACK_ALIGNMENT, CTX(Attrib.Pixel.Pack.Alignment)),
    B(GL_MAP_COLOR, CTX(Attrib.Pixel.PixelTransfer.MapColor)),
    B(GL_MAP_STENCIL, CTX(Attrib.Pixel.PixelTransfer.MapStencil)),
    I(GL_INDEX_SHIFT, CTX(Attrib.Pixel.PixelTransfer.IndexShift)),
    I(GL_INDEX_OFFSET, CTX(Attrib.Pixel.PixelTransfer.IndexOffset)),
    F(GL_RED_SCALE, CTX(Attrib.Pixel.PixelTransfer.RedScale)),
    F(GL_RED_BIAS, CTX(Attrib.Pixel.PixelTransfer.RedBias)),
    F(GL_ZOOM_X, CTX(Attrib.Pixel.PixelTransfer.ZoomX)),
    F(GL_ZOOM_Y, CTX(Attrib.Pixel.PixelTransfer.ZoomY)),
    F(GL_GREEN_SCALE, CTX(Attrib.Pixel.PixelTransfer.GreenScale)),
    F(GL_GREEN_BIAS, CTX(Attrib.Pixel.PixelTransfer.GreenBias)),
    F(GL_BLUE_SCALE, CTX(Attrib.Pixel.PixelTransfer.BlueScale)),
    F(GL_BLUE_BIAS, CTX(Attrib.Pixel.PixelTransfer.BlueBias)),
    F(GL_ALPHA_SCALE, CTX(Attrib.Pixel.PixelTransfer.AlphaScale)),
    F(GL_ALPHA_BIAS, CTX(Attrib.Pixel.PixelTransfer.AlphaBias)),
    F(GL_DEPTH_SCALE, CTX(Attrib.Pixel.PixelTransfer.DepthScale)),
    F(GL_DEPTH_BIAS, CTX(Attrib.Pixel.PixelTransfer.DepthBias)),
    I(GL_MAX_EVAL_ORDER, CTX(Constants.MaxEvalOrder)),
    I(GL_MAX_LIGHTS, CTX(Constants.MaxLights)),
    I(GL_MAX_CLIP_PLANES, CTX(Constants.MaxClipPlanes)),
    I(GL_MAX_TEXTURE_SIZE, CTX(Constants.MaxTextureSize)),
    I(GL_MAX_PIXEL_MAP_TABLE, CTX(Constants.MaxPixelMapTable)),
    I(GL_MAX_ATTRIB_STACK_DEPTH, CTX(Constants.MaxAttribStackDepth)),
    I(GL_MAX_MODELVIEW_STACK_DEPTH, CTX(Constants.MaxModelviewStackDepth)),
    I(GL_MAX_NAME_STACK_DEPTH, CTX(Constants.MaxNameStackDepth)),
    I(GL_MAX_PROJECTION_STACK_DEPTH, CTX(Constants.MaxProjectionStackDepth)),
    I(GL_MAX_TEXTURE_STACK_DEPTH, CTX(Constants.MaxTextureStackDepth)),
    I(GL_MAX_VIEWPORT_DIMS, CTX(Constants.MaxViewportWidth), 2),
    I(GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, CTX(Constants.MaxClientAttribStackDepth)),
    I(GL_SUBPIXEL_BITS, CTX(Constants.SubpixelBits)),
    Computed(GL_INDEX_BITS, ReadIndexBits),
    I(GL_RED_BITS, CTX(Visual.RedBits)),
    I(GL_GREEN_BITS, CTX(Visual.GreenBits)),
    I(GL_BLUE_BITS, CTX(Visual.BlueBits)),
    I(GL_ALPHA_BITS, CTX(Visual.AlphaBits)),
    I(GL_DEPTH_BITS, CTX(Visual.DepthBits)),
    I(GL_STENCIL_BITS, CTX(Visual.StencilBits)),
    I(GL_ACCUM_RED_BITS, CTX(Visual.AccumRedBits)),
    I(GL_ACCUM_GREEN_BITS, CTX(Visual.AccumGreenBits)),
    I(GL_ACCUM_BLUE_BITS, CTX(Visual.AccumBlueBits)),
    I(GL_ACCUM_ALPHA_BITS, CTX(Visual.AccumAlphaBits)),
    Computed(GL_NAME_STACK_DEPTH, ReadNameStackDepth),
    Enables(GL_AUTO_NORMAL),
    Enables(GL_MAP1_COLOR_4, EvalMapCount),
    Enables(GL_MAP2_COLOR_4, EvalMapCount),
    F(GL_MAP1_GRID_DOMAIN, CTX(Attrib.EvalGrid.Map1U.First), 2),
    I(GL_MAP1_GRID_SEGMENTS, CTX(Attrib.EvalGrid.Map1U.Segments)),
    Computed(GL_MAP2_GRID_DOMAIN, ReadMap2GridDomain),
    Computed(GL_MAP2_GRID_SEGMENTS, ReadMap2GridSegments),
    Enables(GL_TEXTURE_1D),
    Enables(GL_TEXTURE_2D),
    I(GL_FEEDBACK_BUFFER_SIZE, CTX(Feedback.FeedbackSize)),
    I(GL_FEEDBACK_BUFFER_TYPE, CTX(Feedback.FeedbackType)),
    I(GL_SELECTION_BUFFER_SIZE, CTX(Select.SelectSize)),
    F(GL_POLYGON_OFFSET_UNITS, CTX(Attrib.Polygon.PolygonOffsetUnits)),
    Enables(GL_POLYGON_OFFSET_POINT),
    Enables(GL_POLYGON_OFFSET_LINE),
    Enables(GL_CLIP_PLANE0, 6),
    Enables(GL_LIGHT0, 8),
    Enables(GL_POLYGON_OFFSET_FILL),
    F(GL_POLYGON_OFFSET_FACTOR, CTX(Attrib.Polygon.PolygonOffsetFactor)),
    I(GL_TEXTURE_BINDING_1D, CTX(Attrib.Texture.TexParams[0].BoundName)),
    I(GL_TEXTURE_BINDING_2D, CTX(Attrib.Texture.TexParams[1].BoundName)),
    Enables(GL_VERTEX_ARRAY, ClientArrayCount),
    I(GL_VERTEX_ARRAY_SIZE, ArraySize(ClientArrayVertex)),
    I(GL_VERTEX_ARRAY_TYPE, ArrayType(ClientArrayVertex)),
    I(GL_VERTEX_ARRAY_STRIDE, ArrayStride(ClientArrayVertex)),
    I(GL_VERTEX_ARRAY_COUNT_EXT, ArrayCount(ClientArrayVertex)),
    I(GL_NORMAL_ARRAY_TYPE, ArrayType(ClientArrayNormal)),
    I(GL_NORMAL_ARRAY_STRIDE, ArrayStride(ClientArrayNormal)),
    I(GL_NORMAL_ARRAY_COUNT_EXT, ArrayCount(ClientArrayNormal)),
    I(GL_COLOR_ARRAY_SIZE, ArraySize(ClientArrayColor)),
    I(GL_COLOR_ARRAY_TYPE, ArrayType(ClientArrayColor)),
    I(GL_COLOR_ARRAY_STRIDE, ArrayStride(ClientArrayColor)),
    I(GL_COLOR_ARRAY_COUNT_EXT, ArrayCount(ClientArrayColor)),
    I(GL_INDEX_ARRAY_TYPE, ArrayType(ClientArrayIndex)),
    I(GL_INDEX_ARRAY_STRIDE, ArrayStride(ClientArrayIndex)),
    I(GL_INDEX_ARRAY_COUNT_EXT, ArrayCount(ClientArrayIndex)),
    I(GL_TEXTURE_COORD_ARRAY_SIZE, ArraySize(ClientArrayTexCoord)),
    I(GL_TEXTURE_COORD_ARRAY_TYPE, ArrayType(ClientArrayTexCoord)),
    I(GL_TEXTURE_COORD_ARRAY_STRIDE, ArrayStride(ClientArrayTexCoord)),
    I(GL_TEXTURE_COORD_ARRAY_COUNT_EXT, ArrayCount(ClientArrayTexCoord)),
    I(GL_EDGE_FLAG_ARRAY_STRIDE, ArrayStride(ClientArrayEdgeFlag)),
    I(GL_EDGE_FLAG_ARRAY_COUNT_EXT, ArrayCount(ClientArrayEdgeFlag)),
    I(GL_ARRAY_ELEMENT_LOCK_FIRST_EXT, CTX(ClientArrays.LockFirst)),
    I(GL_ARRAY_ELEMENT_LOCK_COUNT_EXT, CTX(ClientArrays.LockCount)),
    Enables(GL_CULL_VERTEX_EXT),
    F(GL_CULL_VERTEX_EYE_POSITION_EXT, CTX(Attrib.CullVertex.EyePosition), 4),
    F(GL_CULL_VERTEX_OBJECT_POSITION_EXT, CTX(Attrib.CullVertex.ObjectPosition), 4),
    Enables(GL_INDEX_TEST_EXT),
    I(GL_INDEX_TEST_FUNC_EXT, CTX(Attrib.Color.IndexFunc)),
    F(GL_INDEX_TEST_REF_EXT, CTX(Attrib.Color.IndexRef)),
    Enables(GL_INDEX_MATERIAL_EXT),
    I(GL_INDEX_MATERIAL_PARAMETER_EXT, CTX(Attrib.Lighting.IndexMaterialMode)),
    I(GL_INDEX_MATERIAL_FACE_EXT, CTX(Attrib.Lighting.IndexMaterialFace)),
    Enables(GL_SHARED_TEXTURE_PALETTE_EXT),
};

// Runs at compile time. Each row must begin at or past the end of the range before it: a row of 4
// names from GL_TEXTURE_GEN_S (0x0C60) ends at 0x0C63, so the next may start at 0x0C64 at the
// earliest. Comparing neighbours is enough, because the order then carries through the whole
// table.
constexpr bool SortedWithoutOverlap() {
    for (size_t i = 1; i < std::size(StateNames); ++i)
        if (StateNames[i].Name < StateNames[i - 1].Name + StateNames[i - 1].Names) return false;
    return true;
}
// FindStateName depends on this: out of order, its binary search could miss a row, and with an
// overlap the later row would hide the end of the earlier one. A row added in the wrong place
// stops the build.
static_assert(SortedWithoutOverlap(), "the state names are sorted and their ranges do not overlap");

// Finds the row whose range holds pname and its position in that range. The search gives the first
// row that starts above pname, so the one before it is the sole candidate. GL_LIGHT0 + 3 lands on
// the GL_LIGHT0 row with index 3, within its 8 names; GL_LIGHT0 + 8 lands on the same row with
// index 8 and is rejected.
const StateName* FindStateName(GLenum pname, uint32_t* index) {
    const StateName* end = std::end(StateNames);
    const StateName* after =
        std::upper_bound(std::begin(StateNames), end, pname, [](GLenum name, const StateName& row) { return name < row.Name; });
    // A name below the first row has no row before it, and stepping back would leave the table.
    if (after == std::begin(StateNames)) return nullptr;
    const StateName* row = after - 1;
    *index = pname - row->Name;
    // Names in a gap between rows fail here. The index has been written by then, so it means
    // something just when a row is returned.
    return *index < row->Names ? row : nullptr;
}

// The Count values of the row, in order.
void ReadStateName(GLContext* gc, const StateName& row, GLenum pname, uint32_t index, QueryScratch& s) {
    // For a range of names the step picks the field: GL_PIXEL_MAP_I_TO_I_SIZE + 2 adds two whole
    // PixelMapTable records. Constant, capability and reader rows return before anything is loaded
    // through this pointer.
    const uint8_t* at = reinterpret_cast<const uint8_t*>(gc) + row.Offset + index * row.NameStep;
    // The argument value serves just to choose the type and is overwritten. Successive values are
    // spaced by that type's own size, and memcpy reads them without needing a typed pointer into
    // the context.
    auto load = [at](auto value, int32_t i) {
        std::memcpy(&value, at + i * sizeof value, sizeof value);
        return value;
    };
    // The forms that do not load from the context finish in this switch; the rest fall through to
    // the loop.
    switch (row.Type) {
    case Field::Constant:
        // GL_STEREO goes to the booleans as 0, and GL_MAX_LIST_NESTING to the integers as 64.
        if (row.Kind == QueryBoolean)
            AppendBoolean(s, static_cast<uint8_t>(row.Offset));
        else
            AppendInt(s, static_cast<GLint>(row.Offset));
        return;
    case Field::Enable: {
        GLboolean enabled = 0;
        // Passes the requested name, not row.Name, so that GL_LIGHT0 + 3 asks about that light and
        // not about the first of the range.
        ReadCapability(gc, pname, &enabled);
        return AppendBoolean(s, enabled);
    }
    // The reader does its own appending; the row's Kind, Count and Offset play no part.
    case Field::Reader: return row.Read(gc, s);
    default: break;
    }
    for (int32_t i = 0; i < row.Count; ++i) {
        switch (row.Type) {
        case Field::F32: AppendFloat(s, row.Kind, load(float{}, i)); break;
        // Precision beyond a float is lost even for glGetDoublev: a depth clear value stored as
        // 0.1 reads back as about 0.1000000015.
        case Field::F64: AppendFloat(s, row.Kind, static_cast<float>(load(double{}, i))); break;
        case Field::Word: AppendInt(s, load(int32_t{}, i)); break;
        // The choice between the two 16-bit forms shows once the top bit is set: 0xFFFF reads as
        // 65535 here and as -1 through S16. The stipple pattern therefore uses this form.
        case Field::U16: AppendInt(s, load(uint16_t{}, i)); break;
        case Field::S16: AppendInt(s, load(int16_t{}, i)); break;
        case Field::Byte: AppendBoolean(s, load(uint8_t{}, i)); break;
        // Reduced to 0 or 1 on loading, whereas Byte keeps the stored value until ConvertPlain
        // reduces it; the caller sees the same answer from both.
        case Field::Flag: AppendBoolean(s, load(uint8_t{}, i) != 0); break;
        default: break;
        }
    }
}

}  // namespace

// Works in two stages: the row is first read into scratch in its own kind, then converted to the
// caller's type. Rows and readers thus need not know which of the four queries is asking. A
// refused call or an unknown name leaves params untouched.
void GetStateValues(GLenum pname, void* params, uint32_t type) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return;
    uint32_t index = 0;
    const StateName* row = FindStateName(pname, &index);
    if (!row) return RefuseStateEntry(GL_INVALID_ENUM);
    // Lives on the stack for one query, with the counters starting at zero through their
    // initialisers.
    QueryScratch s;
    ReadStateName(gc, *row, pname, index, s);
    const struct {
        uint32_t Kind;
        const void* Values;
        int32_t Count;
    } filled[] = {
        {QueryInt, s.Ints, s.IntCount},           {QueryFloat, s.Floats, s.FloatCount},
        {QueryBoolean, s.Booleans, s.BooleanCount}, {QueryUnit, s.Units, s.UnitCount},
        {QueryColor, s.Colors, s.ColorCount},
    };
    // The first array holding values is converted and the rest are ignored, so a reader must
    // append to one kind alone; mixing kinds would lose values. If every counter is zero the
    // function ends without writing or recording an error.
    for (const auto& f : filled)
        if (f.Count) return ConvertQueryValues(gc, f.Kind, f.Values, type, params, f.Count);
}

// The type constant has to match the pointer type in each of these four, because params is passed
// on as void and written at that size. As an example, a GL_POINT_SIZE of 2.5 reads as 2.5 through
// glGetFloatv, 3 through glGetIntegerv and 1 through glGetBooleanv.
extern "C" void STDCALL glGetBooleanv(GLenum pname, GLboolean* params) { GetStateValues(pname, params, QueryAsBoolean); }
extern "C" void STDCALL glGetIntegerv(GLenum pname, GLint* params) { GetStateValues(pname, params, QueryAsInteger); }
extern "C" void STDCALL glGetFloatv(GLenum pname, GLfloat* params) { GetStateValues(pname, params, QueryAsFloat); }
extern "C" void STDCALL glGetDoublev(GLenum pname, GLdouble* params) { GetStateValues(pname, params, QueryAsDouble); }

// --- Strings and pointers ---------------------------------------------------------------

extern "C" const GLubyte* STDCALL glGetString(GLenum name) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return nullptr;
    // GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS in the order of IdentityStrings.
    const uint32_t index = name - GL_VENDOR;
    // The subtraction is unsigned, so one comparison covers both ends: a name just below GL_VENDOR
    // wraps to 0xFFFFFFFF and is refused like one past the fourth.
    if (index >= 4) {
        RefuseStateEntry(GL_INVALID_ENUM);
        return nullptr;
    }
    // No copy is made; the caller is handed the string the context refers to.
    return reinterpret_cast<const GLubyte*>(gc->IdentityStrings[index]);
}

namespace {

// Pointers are kept out of the StateNames table because they are copied as they are, with no kind
// and no conversion.
struct PointerName {
    GLenum Name;
    uint32_t Offset;
};

// The same sum as for the other array fields, here reaching the Pointer member of array i.
constexpr uint32_t ArrayPointer(int i) {
    return CTX(ClientArrays.Arrays) + i * sizeof(ArrayState) + offsetof(ArrayState, Pointer);
}

// Searched from the start, so the rows need no particular order. Each offset must lead to a field
// of pointer size, because GetPointer copies that many bytes.
constexpr PointerName PointerNames[] = {
    {GL_FEEDBACK_BUFFER_POINTER, CTX(Feedback.FeedbackBuffer)},
    {GL_SELECTION_BUFFER_POINTER, CTX(Select.SelectBuffer)},
    {GL_VERTEX_ARRAY_POINTER, ArrayPointer(ClientArrayVertex)},
    {GL_NORMAL_ARRAY_POINTER, ArrayPointer(ClientArrayNormal)},
    {GL_COLOR_ARRAY_POINTER, ArrayPointer(ClientArrayColor)},
    {GL_INDEX_ARRAY_POINTER, ArrayPointer(ClientArrayIndex)},
    {GL_TEXTURE_COORD_ARRAY_POINTER, ArrayPointer(ClientArrayTexCoord)},
    {GL_EDGE_FLAG_ARRAY_POINTER, ArrayPointer(ClientArrayEdgeFlag)},
};

#undef CTX

// Shared by the two entries below, so both names accept the same list and fail in the same way.
void GetPointer(GLenum pname, GLvoid** params) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return;
    for (const PointerName& p : PointerNames)
        if (p.Name == pname) {
            // Copies the stored address itself, not the data it points to.
            std::memcpy(params, reinterpret_cast<const uint8_t*>(gc) + p.Offset, sizeof *params);
            return;
        }
    // Reached when no row matched; params has not been written.
    RefuseStateEntry(GL_INVALID_ENUM);
}

}  // namespace

extern "C" void STDCALL glGetPointerv(GLenum pname, GLvoid** params) { GetPointer(pname, params); }
extern "C" void STDCALL glGetPointervEXT(GLenum pname, GLvoid** params) { GetPointer(pname, params); }
