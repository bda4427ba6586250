// The state queries: every name the generic queries answer, read in all
// four types on the default state and on a changed one; the conversion
// rules; the argument checks of the per-object queries; the polygon stipple
// through the pack state; the identity strings of a chip context; and the
// error latch.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "chip/context_create.h"
#include "context/context_state.h"
#include "context/state_queries.h"
#include "frame/context_services.h"
#include "frame/thread_state.h"
#include "frame/wgl_records.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "platform/opengl32/opengl32.h"
#include "texture/client_images.h"
#include "tests/chip_context_harness.h"

extern "C" {
GLenum STDCALL glGetError();
void STDCALL glGetBooleanv(GLenum, GLboolean*);
void STDCALL glGetIntegerv(GLenum, GLint*);
void STDCALL glGetFloatv(GLenum, GLfloat*);
void STDCALL glGetDoublev(GLenum, GLdouble*);
const GLubyte* STDCALL glGetString(GLenum);
void STDCALL glGetPointerv(GLenum, GLvoid**);
void STDCALL glGetPointervEXT(GLenum, GLvoid**);
void STDCALL glGetClipPlane(GLenum, GLdouble*);
void STDCALL glGetPolygonStipple(GLubyte*);
void STDCALL glGetLightfv(GLenum, GLenum, GLfloat*);
void STDCALL glGetLightiv(GLenum, GLenum, GLint*);
void STDCALL glGetMaterialfv(GLenum, GLenum, GLfloat*);
void STDCALL glGetMaterialiv(GLenum, GLenum, GLint*);

void STDCALL glColor4f(GLfloat, GLfloat, GLfloat, GLfloat);
void STDCALL glColor4i(GLint, GLint, GLint, GLint);
void STDCALL glColor4ui(GLuint, GLuint, GLuint, GLuint);
void STDCALL glNormal3i(GLint, GLint, GLint);
void STDCALL glLightModeliv(GLenum, const GLint*);
void STDCALL glMaterialiv(GLenum, GLenum, const GLint*);
void STDCALL glColorMask(GLboolean, GLboolean, GLboolean, GLboolean);
void STDCALL glDepthMask(GLboolean);
void STDCALL glEdgeFlag(GLboolean);
void STDCALL glFogf(GLenum, GLfloat);
void STDCALL glFogfv(GLenum, const GLfloat*);
void STDCALL glLightModelfv(GLenum, const GLfloat*);
void STDCALL glLightfv(GLenum, GLenum, const GLfloat*);
void STDCALL glMaterialfv(GLenum, GLenum, const GLfloat*);
void STDCALL glDepthRange(GLclampd, GLclampd);
void STDCALL glClearColor(GLclampf, GLclampf, GLclampf, GLclampf);
void STDCALL glViewport(GLint, GLint, GLsizei, GLsizei);
void STDCALL glScissor(GLint, GLint, GLsizei, GLsizei);
void STDCALL glPolygonOffset(GLfloat, GLfloat);
void STDCALL glCullParameterfvSGI(GLenum, GLfloat*);
void STDCALL glClipPlane(GLenum, const GLdouble*);
void STDCALL glEnable(GLenum);
void STDCALL glDisable(GLenum);
void STDCALL glEnableClientState(GLenum);
void STDCALL glPushAttrib(GLbitfield);
void STDCALL glPushClientAttrib(GLbitfield);
}

namespace {

// The unsigned-int maximum of the context, halved: what a unit value of
// 1.0 reads as through glGetIntegerv.
constexpr double UnitToInt = 4294964992.0 * 0.5;

// How a name's values convert, from the OpenGL 1.1 rules as this driver
// keeps them: F floats (to integer: nearest, halves away from zero), I
// integers, B booleans, U normalised values (to integer: floor(v x
// UnitToInt)), C normalised colours kept in internal units (read back
// within float precision of the colour scale).
enum class Cls { F, I, B, U, C };

// One row ties a name to the way its values convert and to how many there are. ExpectReadings
// works from the row alone, and the names test takes the table as the full list of accepted names,
// so a name the queries learn to answer needs a row here.
struct StateRow {
    GLenum Name;
    Cls Class;
    // Sets both how many values are compared and where the untouched tail begins. It has to stay
    // below Room; the largest is 16, for the matrices.
    int Count;
    // GL 1.1 defaults; empty where the default is the drawable's (viewport,
    // scissor) or is set by code that is not in the driver yet.
    std::vector<double> Default;
};

// Has to stay above StateRows, which copies it: objects in one source file are initialised in the
// order they are defined. The identity reads the same by rows and by columns, so the element order
// is tested by the changed matrices instead.
const std::vector<double> Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// An empty list makes the default test pass over a row. The name must still be accepted by
// glGetIntegerv, and it still needs a value in ChangedValues unless it belongs to the visual.
const std::vector<double> Unset = {};

// The RGBA visual below: 5-6-5 colour, 24-bit depth, 8-bit stencil, double buffered.
const std::vector<StateRow> StateRows = {
    {GL_CURRENT_COLOR, Cls::U, 4, {1, 1, 1, 1}},
    {GL_CURRENT_INDEX, Cls::F, 1, {1}},
    {GL_CURRENT_NORMAL, Cls::U, 3, {0, 0, 1}},
    {GL_CURRENT_TEXTURE_COORDS, Cls::F, 4, {0, 0, 0, 1}},
    {GL_CURRENT_RASTER_COLOR, Cls::C, 4, {1, 1, 1, 1}},
    {GL_CURRENT_RASTER_INDEX, Cls::F, 1, {1}},
    {GL_CURRENT_RASTER_TEXTURE_COORDS, Cls::F, 4, {0, 0, 0, 1}},
    {GL_CURRENT_RASTER_POSITION, Cls::F, 4, {0, 0, 0, 1}},
    {GL_CURRENT_RASTER_POSITION_VALID, Cls::B, 1, {1}},
    {GL_CURRENT_RASTER_DISTANCE, Cls::F, 1, {0}},
    {GL_POINT_SMOOTH, Cls::B, 1, {0}},
    {GL_POINT_SIZE, Cls::F, 1, {1}},
    {GL_POINT_SIZE_RANGE, Cls::F, 2, {0.5, 10}},
    {GL_POINT_SIZE_GRANULARITY, Cls::F, 1, {0.125}},
    {GL_LINE_SMOOTH, Cls::B, 1, {0}},
    {GL_LINE_WIDTH, Cls::F, 1, {1}},
    {GL_LINE_WIDTH_RANGE, Cls::F, 2, {0.5, 10}},
    {GL_LINE_WIDTH_GRANULARITY, Cls::F, 1, {0.125}},
    {GL_LINE_STIPPLE, Cls::B, 1, {0}},
    {GL_LINE_STIPPLE_PATTERN, Cls::I, 1, {0xFFFF}},
    {GL_LINE_STIPPLE_REPEAT, Cls::I, 1, {1}},
    {GL_LIST_MODE, Cls::I, 1, {0}},
    {GL_MAX_LIST_NESTING, Cls::I, 1, {64}},
    {GL_LIST_BASE, Cls::I, 1, {0}},
    {GL_LIST_INDEX, Cls::I, 1, {0}},
    {GL_POLYGON_MODE, Cls::I, 2, {GL_FILL, GL_FILL}},
    {GL_POLYGON_SMOOTH, Cls::B, 1, {0}},
    {GL_POLYGON_STIPPLE, Cls::B, 1, {0}},
    {GL_EDGE_FLAG, Cls::B, 1, {1}},
    {GL_CULL_FACE, Cls::B, 1, {0}},
    {GL_CULL_FACE_MODE, Cls::I, 1, {GL_BACK}},
    {GL_FRONT_FACE, Cls::I, 1, {GL_CCW}},
    {GL_LIGHTING, Cls::B, 1, {0}},
    {GL_LIGHT_MODEL_LOCAL_VIEWER, Cls::B, 1, {0}},
    {GL_LIGHT_MODEL_TWO_SIDE, Cls::B, 1, {0}},
    {GL_LIGHT_MODEL_AMBIENT, Cls::C, 4, {0.2, 0.2, 0.2, 1}},
    {GL_SHADE_MODEL, Cls::I, 1, {GL_SMOOTH}},
    {GL_COLOR_MATERIAL_FACE, Cls::I, 1, {GL_FRONT_AND_BACK}},
    {GL_COLOR_MATERIAL_PARAMETER, Cls::I, 1, {GL_AMBIENT_AND_DIFFUSE}},
    {GL_COLOR_MATERIAL, Cls::B, 1, {0}},
    {GL_FOG, Cls::B, 1, {0}},
    {GL_FOG_INDEX, Cls::F, 1, {0}},
    {GL_FOG_DENSITY, Cls::F, 1, {1}},
    {GL_FOG_START, Cls::F, 1, {0}},
    {GL_FOG_END, Cls::F, 1, {1}},
    {GL_FOG_MODE, Cls::I, 1, {GL_EXP}},
    {GL_FOG_COLOR, Cls::C, 4, {0, 0, 0, 0}},
    {GL_DEPTH_RANGE, Cls::U, 2, {0, 1}},
    {GL_DEPTH_TEST, Cls::B, 1, {0}},
    {GL_DEPTH_WRITEMASK, Cls::B, 1, {1}},
    {GL_DEPTH_CLEAR_VALUE, Cls::U, 1, {1}},
    {GL_DEPTH_FUNC, Cls::I, 1, {GL_LESS}},
    {GL_ACCUM_CLEAR_VALUE, Cls::U, 4, {0, 0, 0, 0}},
    {GL_STENCIL_TEST, Cls::B, 1, {0}},
    {GL_STENCIL_CLEAR_VALUE, Cls::I, 1, {0}},
    {GL_STENCIL_FUNC, Cls::I, 1, {GL_ALWAYS}},
    {GL_STENCIL_VALUE_MASK, Cls::I, 1, {0xFF}},
    {GL_STENCIL_FAIL, Cls::I, 1, {GL_KEEP}},
    {GL_STENCIL_PASS_DEPTH_FAIL, Cls::I, 1, {GL_KEEP}},
    {GL_STENCIL_PASS_DEPTH_PASS, Cls::I, 1, {GL_KEEP}},
    {GL_STENCIL_REF, Cls::I, 1, {0}},
    {GL_STENCIL_WRITEMASK, Cls::I, 1, {0xFF}},
    {GL_MATRIX_MODE, Cls::I, 1, {GL_MODELVIEW}},
    {GL_NORMALIZE, Cls::B, 1, {0}},
    {GL_VIEWPORT, Cls::I, 4, Unset},  // the window's size at the first make-current
    {GL_MODELVIEW_STACK_DEPTH, Cls::I, 1, {1}},
    {GL_PROJECTION_STACK_DEPTH, Cls::I, 1, {1}},
    {GL_TEXTURE_STACK_DEPTH, Cls::I, 1, {1}},
    {GL_MODELVIEW_MATRIX, Cls::F, 16, Identity},
    {GL_PROJECTION_MATRIX, Cls::F, 16, Identity},
    {GL_TEXTURE_MATRIX, Cls::F, 16, Identity},
    {GL_ATTRIB_STACK_DEPTH, Cls::I, 1, {0}},
    {GL_CLIENT_ATTRIB_STACK_DEPTH, Cls::I, 1, {0}},
    {GL_ALPHA_TEST, Cls::B, 1, {0}},
    {GL_ALPHA_TEST_FUNC, Cls::I, 1, {GL_ALWAYS}},
    {GL_ALPHA_TEST_REF, Cls::F, 1, {0}},
    {GL_DITHER, Cls::B, 1, {1}},
    {GL_BLEND_DST, Cls::I, 1, {GL_ZERO}},
    {GL_BLEND_SRC, Cls::I, 1, {GL_ONE}},
    {GL_BLEND, Cls::B, 1, {0}},
    {GL_LOGIC_OP_MODE, Cls::I, 1, {GL_COPY}},
    {GL_INDEX_LOGIC_OP, Cls::B, 1, {0}},
    {GL_COLOR_LOGIC_OP, Cls::B, 1, {0}},
    {GL_AUX_BUFFERS, Cls::I, 1, {0}},
    {GL_DRAW_BUFFER, Cls::I, 1, {GL_BACK}},
    {GL_READ_BUFFER, Cls::I, 1, Unset},  // the reset does not set the read buffer yet
    {GL_SCISSOR_BOX, Cls::I, 4, Unset},  // the window's size at the first make-current
    {GL_SCISSOR_TEST, Cls::B, 1, {0}},
    {GL_INDEX_CLEAR_VALUE, Cls::F, 1, {0}},
    {GL_INDEX_WRITEMASK, Cls::I, 1, Unset},  // only a colour-index visual has one (see below)
    {GL_COLOR_CLEAR_VALUE, Cls::U, 4, {0, 0, 0, 0}},
    {GL_COLOR_WRITEMASK, Cls::B, 4, {1, 1, 1, 1}},
    {GL_INDEX_MODE, Cls::B, 1, {0}},
    {GL_RGBA_MODE, Cls::B, 1, {1}},
    {GL_DOUBLEBUFFER, Cls::B, 1, {1}},
    {GL_STEREO, Cls::B, 1, {0}},
    {GL_RENDER_MODE, Cls::I, 1, {GL_RENDER}},
    {GL_PERSPECTIVE_CORRECTION_HINT, Cls::I, 1, {GL_DONT_CARE}},
    {GL_POINT_SMOOTH_HINT, Cls::I, 1, {GL_DONT_CARE}},
    {GL_LINE_SMOOTH_HINT, Cls::I, 1, {GL_DONT_CARE}},
    {GL_POLYGON_SMOOTH_HINT, Cls::I, 1, {GL_DONT_CARE}},
    {GL_FOG_HINT, Cls::I, 1, {GL_DONT_CARE}},
    {GL_TEXTURE_GEN_S, Cls::B, 1, {0}},
    {GL_TEXTURE_GEN_T, Cls::B, 1, {0}},
    {GL_TEXTURE_GEN_R, Cls::B, 1, {0}},
    {GL_TEXTURE_GEN_Q, Cls::B, 1, {0}},
    {GL_PIXEL_MAP_I_TO_I_SIZE, Cls::I, 1, {1}},
    {GL_PIXEL_MAP_S_TO_S_SIZE, Cls::I, 1, {1}},
    {GL_PIXEL_MAP_I_TO_R_SIZE, Cls::I, 1, {1}},
    {GL_PIXEL_MAP_I_TO_G_SIZE, Cls::I, 1, {1}},
    {GL_PIXEL_MAP_I_TO_B_SIZE, Cls::I, 1, {1}},
    {GL_PIXEL_MAP_I_TO_A_SIZE, Cls::I, 1, {1}},
    {GL_PIXEL_MAP_R_TO_R_SIZE, Cls::I, 1, {1}},
    {GL_PIXEL_MAP_G_TO_G_SIZE, Cls::I, 1, {1}},
    {GL_PIXEL_MAP_B_TO_B_SIZE, Cls::I, 1, {1}},
    {GL_PIXEL_MAP_A_TO_A_SIZE, Cls::I, 1, {1}},
    {GL_UNPACK_SWAP_BYTES, Cls::B, 1, {0}},
    {GL_UNPACK_LSB_FIRST, Cls::B, 1, {0}},
    {GL_UNPACK_ROW_LENGTH, Cls::I, 1, {0}},
    {GL_UNPACK_SKIP_ROWS, Cls::I, 1, {0}},
    {GL_UNPACK_SKIP_PIXELS, Cls::I, 1, {0}},
    {GL_UNPACK_ALIGNMENT, Cls::I, 1, {4}},
    {GL_PACK_SWAP_BYTES, Cls::B, 1, {0}},
    {GL_PACK_LSB_FIRST, Cls::B, 1, {0}},
    {GL_PACK_ROW_LENGTH, Cls::I, 1, {0}},
    {GL_PACK_SKIP_ROWS, Cls::I, 1, {0}},
    {GL_PACK_SKIP_PIXELS, Cls::I, 1, {0}},
    {GL_PACK_ALIGNMENT, Cls::I, 1, {4}},
    {GL_MAP_COLOR, Cls::B, 1, {0}},
    {GL_MAP_STENCIL, Cls::B, 1, {0}},
    {GL_INDEX_SHIFT, Cls::I, 1, {0}},
    {GL_INDEX_OFFSET, Cls::I, 1, {0}},
    {GL_RED_SCALE, Cls::F, 1, {1}},
    {GL_RED_BIAS, Cls::F, 1, {0}},
    {GL_ZOOM_X, Cls::F, 1, {1}},
    {GL_ZOOM_Y, Cls::F, 1, {1}},
    {GL_GREEN_SCALE, Cls::F, 1, {1}},
    {GL_GREEN_BIAS, Cls::F, 1, {0}},
    {GL_BLUE_SCALE, Cls::F, 1, {1}},
    {GL_BLUE_BIAS, Cls::F, 1, {0}},
    {GL_ALPHA_SCALE, Cls::F, 1, {1}},
    {GL_ALPHA_BIAS, Cls::F, 1, {0}},
    {GL_DEPTH_SCALE, Cls::F, 1, {1}},
    {GL_DEPTH_BIAS, Cls::F, 1, {0}},
    // The chip's limits.
    {GL_MAX_EVAL_ORDER, Cls::I, 1, {30}},
    {GL_MAX_LIGHTS, Cls::I, 1, {8}},
    {GL_MAX_CLIP_PLANES, Cls::I, 1, {6}},
    {GL_MAX_TEXTURE_SIZE, Cls::I, 1, {2048}},
    {GL_MAX_PIXEL_MAP_TABLE, Cls::I, 1, {65536}},
    {GL_MAX_ATTRIB_STACK_DEPTH, Cls::I, 1, {16}},
    {GL_MAX_MODELVIEW_STACK_DEPTH, Cls::I, 1, {32}},
    {GL_MAX_NAME_STACK_DEPTH, Cls::I, 1, {128}},
    {GL_MAX_PROJECTION_STACK_DEPTH, Cls::I, 1, {2}},
    {GL_MAX_TEXTURE_STACK_DEPTH, Cls::I, 1, {10}},
    {GL_MAX_VIEWPORT_DIMS, Cls::I, 2, {2048, 2048}},
    {GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, Cls::I, 1, {16}},
    {GL_SUBPIXEL_BITS, Cls::I, 1, {3}},
    {GL_INDEX_BITS, Cls::I, 1, {0}},  // no index bits in RGBA
    {GL_RED_BITS, Cls::I, 1, {5}},
    {GL_GREEN_BITS, Cls::I, 1, {6}},
    {GL_BLUE_BITS, Cls::I, 1, {5}},
    {GL_ALPHA_BITS, Cls::I, 1, {0}},
    {GL_DEPTH_BITS, Cls::I, 1, {24}},
    {GL_STENCIL_BITS, Cls::I, 1, {8}},
    {GL_ACCUM_RED_BITS, Cls::I, 1, {0}},
    {GL_ACCUM_GREEN_BITS, Cls::I, 1, {0}},
    {GL_ACCUM_BLUE_BITS, Cls::I, 1, {0}},
    {GL_ACCUM_ALPHA_BITS, Cls::I, 1, {0}},
    {GL_NAME_STACK_DEPTH, Cls::I, 1, {0}},
    {GL_AUTO_NORMAL, Cls::B, 1, {0}},
    {GL_MAP1_COLOR_4, Cls::B, 1, {0}},
    {GL_MAP1_INDEX, Cls::B, 1, {0}},
    {GL_MAP1_NORMAL, Cls::B, 1, {0}},
    {GL_MAP1_TEXTURE_COORD_1, Cls::B, 1, {0}},
    {GL_MAP1_TEXTURE_COORD_2, Cls::B, 1, {0}},
    {GL_MAP1_TEXTURE_COORD_3, Cls::B, 1, {0}},
    {GL_MAP1_TEXTURE_COORD_4, Cls::B, 1, {0}},
    {GL_MAP1_VERTEX_3, Cls::B, 1, {0}},
    {GL_MAP1_VERTEX_4, Cls::B, 1, {0}},
    {GL_MAP2_COLOR_4, Cls::B, 1, {0}},
    {GL_MAP2_INDEX, Cls::B, 1, {0}},
    {GL_MAP2_NORMAL, Cls::B, 1, {0}},
    {GL_MAP2_TEXTURE_COORD_1, Cls::B, 1, {0}},
    {GL_MAP2_TEXTURE_COORD_2, Cls::B, 1, {0}},
    {GL_MAP2_TEXTURE_COORD_3, Cls::B, 1, {0}},
    {GL_MAP2_TEXTURE_COORD_4, Cls::B, 1, {0}},
    {GL_MAP2_VERTEX_3, Cls::B, 1, {0}},
    {GL_MAP2_VERTEX_4, Cls::B, 1, {0}},
    {GL_MAP1_GRID_DOMAIN, Cls::F, 2, {0, 1}},
    {GL_MAP1_GRID_SEGMENTS, Cls::I, 1, {1}},
    {GL_MAP2_GRID_DOMAIN, Cls::F, 4, {0, 1, 0, 1}},
    {GL_MAP2_GRID_SEGMENTS, Cls::I, 2, {1, 1}},
    {GL_TEXTURE_1D, Cls::B, 1, {0}},
    {GL_TEXTURE_2D, Cls::B, 1, {0}},
    {GL_FEEDBACK_BUFFER_SIZE, Cls::I, 1, {0}},
    {GL_FEEDBACK_BUFFER_TYPE, Cls::I, 1, Unset},  // GL_2D once the feedback defaults are in
    {GL_SELECTION_BUFFER_SIZE, Cls::I, 1, {0}},
    {GL_POLYGON_OFFSET_UNITS, Cls::F, 1, {0}},
    {GL_POLYGON_OFFSET_POINT, Cls::B, 1, {0}},
    {GL_POLYGON_OFFSET_LINE, Cls::B, 1, {0}},
    {GL_CLIP_PLANE0, Cls::B, 1, {0}},
    {GL_CLIP_PLANE1, Cls::B, 1, {0}},
    {GL_CLIP_PLANE2, Cls::B, 1, {0}},
    {GL_CLIP_PLANE3, Cls::B, 1, {0}},
    {GL_CLIP_PLANE4, Cls::B, 1, {0}},
    {GL_CLIP_PLANE5, Cls::B, 1, {0}},
    {GL_LIGHT0, Cls::B, 1, {0}},
    {GL_LIGHT1, Cls::B, 1, {0}},
    {GL_LIGHT2, Cls::B, 1, {0}},
    {GL_LIGHT3, Cls::B, 1, {0}},
    {GL_LIGHT4, Cls::B, 1, {0}},
    {GL_LIGHT5, Cls::B, 1, {0}},
    {GL_LIGHT6, Cls::B, 1, {0}},
    {GL_LIGHT7, Cls::B, 1, {0}},
    {GL_POLYGON_OFFSET_FILL, Cls::B, 1, {0}},
    {GL_POLYGON_OFFSET_FACTOR, Cls::F, 1, {0}},
    {GL_TEXTURE_BINDING_1D, Cls::I, 1, {0}},
    {GL_TEXTURE_BINDING_2D, Cls::I, 1, {0}},
    {GL_VERTEX_ARRAY, Cls::B, 1, {0}},
    {GL_NORMAL_ARRAY, Cls::B, 1, {0}},
    {GL_COLOR_ARRAY, Cls::B, 1, {0}},
    {GL_INDEX_ARRAY, Cls::B, 1, {0}},
    {GL_TEXTURE_COORD_ARRAY, Cls::B, 1, {0}},
    {GL_EDGE_FLAG_ARRAY, Cls::B, 1, {0}},
    // OpenGL 1.1's defaults: size 4 where an array has a size, GL_FLOAT.
    {GL_VERTEX_ARRAY_SIZE, Cls::I, 1, {4}},
    {GL_VERTEX_ARRAY_TYPE, Cls::I, 1, {GL_FLOAT}},
    {GL_VERTEX_ARRAY_STRIDE, Cls::I, 1, {0}},
    {GL_VERTEX_ARRAY_COUNT_EXT, Cls::I, 1, {0}},
    {GL_NORMAL_ARRAY_TYPE, Cls::I, 1, {GL_FLOAT}},
    {GL_NORMAL_ARRAY_STRIDE, Cls::I, 1, {0}},
    {GL_NORMAL_ARRAY_COUNT_EXT, Cls::I, 1, {0}},
    {GL_COLOR_ARRAY_SIZE, Cls::I, 1, {4}},
    {GL_COLOR_ARRAY_TYPE, Cls::I, 1, {GL_FLOAT}},
    {GL_COLOR_ARRAY_STRIDE, Cls::I, 1, {0}},
    {GL_COLOR_ARRAY_COUNT_EXT, Cls::I, 1, {0}},
    {GL_INDEX_ARRAY_TYPE, Cls::I, 1, {GL_FLOAT}},
    {GL_INDEX_ARRAY_STRIDE, Cls::I, 1, {0}},
    {GL_INDEX_ARRAY_COUNT_EXT, Cls::I, 1, {0}},
    {GL_TEXTURE_COORD_ARRAY_SIZE, Cls::I, 1, {4}},
    {GL_TEXTURE_COORD_ARRAY_TYPE, Cls::I, 1, {GL_FLOAT}},
    {GL_TEXTURE_COORD_ARRAY_STRIDE, Cls::I, 1, {0}},
    {GL_TEXTURE_COORD_ARRAY_COUNT_EXT, Cls::I, 1, {0}},
    {GL_EDGE_FLAG_ARRAY_STRIDE, Cls::I, 1, {0}},
    {GL_EDGE_FLAG_ARRAY_COUNT_EXT, Cls::I, 1, {0}},
    {GL_ARRAY_ELEMENT_LOCK_FIRST_EXT, Cls::I, 1, {0}},
    {GL_ARRAY_ELEMENT_LOCK_COUNT_EXT, Cls::I, 1, {0}},
    {GL_CULL_VERTEX_EXT, Cls::B, 1, {0}},
    {GL_CULL_VERTEX_EYE_POSITION_EXT, Cls::F, 4, {0, 0, 1, 0}},
    {GL_CULL_VERTEX_OBJECT_POSITION_EXT, Cls::F, 4, {0, 0, 1, 0}},
    {GL_INDEX_TEST_EXT, Cls::B, 1, {0}},
    {GL_INDEX_TEST_FUNC_EXT, Cls::I, 1, {GL_ALWAYS}},
    {GL_INDEX_TEST_REF_EXT, Cls::F, 1, {0}},
    {GL_INDEX_MATERIAL_EXT, Cls::B, 1, {0}},
    {GL_INDEX_MATERIAL_PARAMETER_EXT, Cls::I, 1, {GL_INDEX_OFFSET}},
    {GL_INDEX_MATERIAL_FACE_EXT, Cls::I, 1, {GL_FRONT_AND_BACK}},
    {GL_SHARED_TEXTURE_PALETTE_EXT, Cls::B, 1, {0}},
};

// A linear search that returns a pointer into the table, or null for a name without a row. The
// changed-value test checks for null; the colour-index test dereferences the result at once, so
// the names it lists must have rows.
const StateRow* FindRow(GLenum name) {
    for (const StateRow& row : StateRows)
        if (row.Name == name) return &row;
    return nullptr;
}

// The capabilities glEnable takes (the client arrays have their own switch).
const GLenum Capabilities[] = {
    GL_POINT_SMOOTH,  GL_LINE_SMOOTH,     GL_LINE_STIPPLE,       GL_POLYGON_SMOOTH,
    GL_POLYGON_STIPPLE, GL_CULL_FACE,     GL_LIGHTING,           GL_COLOR_MATERIAL,
    GL_FOG,           GL_DEPTH_TEST,      GL_STENCIL_TEST,       GL_NORMALIZE,
    GL_ALPHA_TEST,    GL_BLEND,           GL_INDEX_LOGIC_OP,     GL_COLOR_LOGIC_OP,
    GL_SCISSOR_TEST,  GL_TEXTURE_GEN_S,   GL_TEXTURE_GEN_T,      GL_TEXTURE_GEN_R,
    GL_TEXTURE_GEN_Q, GL_AUTO_NORMAL,     GL_MAP1_COLOR_4,       GL_MAP1_INDEX,
    GL_MAP1_NORMAL,   GL_MAP1_TEXTURE_COORD_1, GL_MAP1_TEXTURE_COORD_2, GL_MAP1_TEXTURE_COORD_3,
    GL_MAP1_TEXTURE_COORD_4, GL_MAP1_VERTEX_3, GL_MAP1_VERTEX_4, GL_MAP2_COLOR_4,
    GL_MAP2_INDEX,    GL_MAP2_NORMAL,     GL_MAP2_TEXTURE_COORD_1, GL_MAP2_TEXTURE_COORD_2,
    GL_MAP2_TEXTURE_COORD_3, GL_MAP2_TEXTURE_COORD_4, GL_MAP2_VERTEX_3, GL_MAP2_VERTEX_4,
    GL_TEXTURE_1D,    GL_TEXTURE_2D,      GL_POLYGON_OFFSET_POINT, GL_POLYGON_OFFSET_LINE,
    GL_CLIP_PLANE0,   GL_CLIP_PLANE1,     GL_CLIP_PLANE2,        GL_CLIP_PLANE3,
    GL_CLIP_PLANE4,   GL_CLIP_PLANE5,     GL_LIGHT0,             GL_LIGHT1,
    GL_LIGHT2,        GL_LIGHT3,          GL_LIGHT4,             GL_LIGHT5,
    GL_LIGHT6,        GL_LIGHT7,          GL_POLYGON_OFFSET_FILL, GL_CULL_VERTEX_EXT,
    GL_INDEX_TEST_EXT, GL_INDEX_MATERIAL_EXT, GL_SHARED_TEXTURE_PALETTE_EXT,
};
// In the order of gc->ClientArrays.Arrays as ChangeEveryState fills it: vertex, normal, colour,
// index, texture coordinate, edge flag.
const GLenum ClientArrays[] = {GL_VERTEX_ARRAY,   GL_NORMAL_ARRAY,        GL_COLOR_ARRAY,
                               GL_INDEX_ARRAY,    GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY};

// Every value moved away from its default, most of them through the entries.
void ChangeEveryState(GLContext* gc) {
    // This function and ChangedValues are two halves of one table: a value altered here needs the
    // same change there. Some states are stored straight into their fields and others go through
    // an entry, which matters where the entry converts the value before keeping it.
    AttribState& a = gc->Attrib;
    glColor4f(1.0f, 0.0f, 0.5f, 1.0f);
    a.Current.CurrentIndex = 3.5f;
    a.Current.CurrentNormal[0] = 0.6f;
    a.Current.CurrentNormal[1] = -0.8f;
    a.Current.CurrentNormal[2] = 0.0f;
    // A mix of signs and fractions: -1.5 must read as the integer -2, 2.25 as 2 and 0.5 as 1, so
    // each rounding direction is used.
    const float tex[4] = {0.5f, -1.5f, 2.25f, 1.0f};
    std::memcpy(a.Current.CurrentTexCoord, tex, sizeof tex);
    VertexRecord& raster = a.Current.RasterPos;
    const float rasterColor[4] = {63.75f, 127.5f, 191.25f, 255.0f};  // internal units of (0.25, 0.5, 0.75, 1)
    std::memcpy(raster.FrontColor, rasterColor, sizeof rasterColor);
    const float rasterTex[4] = {0.25f, 0.75f, -0.5f, 2.0f};
    std::memcpy(raster.Tex, rasterTex, sizeof rasterTex);
    // The record keeps window coordinates with the bias added, and the query has to take it off
    // again: bias + 10.5 must read as 10.5.
    raster.Window[0] = gc->Constants.WindowBiasXf + 10.5f;
    raster.Window[1] = gc->Constants.WindowBiasYf + 20.25f;
    raster.Window[2] = 0.5f;
    // Clip w is the fourth value of GL_CURRENT_RASTER_POSITION. The first three come from Window,
    // so the query gathers one answer out of two fields.
    raster.Clip[3] = 2.0f;
    raster.Eye[2] = -7.5f;
    a.Current.RasterPosValid = 0;
    a.Point.PointSize = 2.5f;
    a.Line.LineWidth = 1.5f;
    a.Line.LineStipplePattern = 0xAAAA;
    // 256 is the largest repeat the GL allows and does not fit in eight bits, so a reading through
    // a byte would show 0.
    a.Line.LineStippleRepeat = 256;
    // Only the reported word changes. No list is being built, and the entries called further down
    // still act at once, as their values read back show.
    gc->Lists.ListMode = GL_COMPILE_AND_EXECUTE;
    a.ListBase = 1000;
    gc->Lists.ListCompiling = 7;
    a.Polygon.PolygonModeFront = GL_LINE;
    a.Polygon.PolygonModeBack = GL_POINT;
    a.Current.CurrentEdgeFlag = 0;
    a.Polygon.CullFaceMode = GL_FRONT_AND_BACK;
    a.Polygon.FrontFace = GL_CW;
    a.Lighting.LightModelState.LocalViewer = 1;
    a.Lighting.LightModelState.TwoSide = 1;
    const float ambient[4] = {0.5f, 0.25f, 1.0f, 0.0f};
    // Through the entry, because this colour is kept in internal units. Storing 0.5 straight into
    // the field would read back as 0.5 divided by the colour scale.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    a.Lighting.ShadeModel = GL_FLAT;
    a.Lighting.ColorMaterialFace = GL_BACK;
    a.Lighting.ColorMaterialMode = GL_EMISSION;
    a.Fog.FogIndex = 5.5f;
    a.Fog.FogDensity = 0.25f;
    // The start of -2.5 and the end of 2.4 read as the integers -3 and 2: a half goes away from
    // zero, anything less goes to the nearest.
    glFogf(GL_FOG_START, -2.5f);
    glFogf(GL_FOG_END, 2.4f);
    a.Fog.FogMode = GL_LINEAR;
    const float fog[4] = {0.25f, 0.5f, 1.0f, 2.0f};  // alpha clamped to 1
    glFogfv(GL_FOG_COLOR, fog);
    glDepthRange(0.25, 0.75);
    a.Depth.DepthWriteMask = 0;
    a.Depth.ClearDepth = 0.5;
    a.Depth.DepthFunc = GL_GEQUAL;
    // A unit value below zero: -0.5 must read as the integer -1073741248, not be clamped to 0.
    const float accum[4] = {-0.5f, 0.25f, 1.0f, 0.75f};
    std::memcpy(a.AccumClearColor, accum, sizeof accum);
    a.Stencil.StencilClear = 0x80;
    a.Stencil.StencilFunc = GL_NOTEQUAL;
    a.Stencil.StencilValueMask = 0x7F;
    a.Stencil.StencilFail = GL_INCR;
    a.Stencil.StencilDepthFail = GL_DECR;
    a.Stencil.StencilDepthPass = GL_INVERT;
    a.Stencil.StencilRef = 5;
    // All sixteen bits set, so the signed 16-bit word reads as -1 and not as 65535.
    a.Stencil.StencilWriteMask = 0xFFFF;  // as a 16-bit stencil keeps it
    a.Transform.MatrixMode = GL_TEXTURE;
    glViewport(10, 20, 300, 200);
    MatrixStacks& m = gc->MatrixStacks;
    // A matrix stack's depth counts the top entry as well: base + 2 is a depth of 3, base + 1 a
    // depth of 2 and base + 3 a depth of 4. The three differ, so a query that looks at the wrong
    // stack is caught.
    m.ModelviewTop = m.ModelviewStackBase + 2;
    m.ProjectionTop = m.ProjectionStackBase + 1;
    m.TextureMatrixTop = m.TextureStackBase + 3;
    for (int i = 0; i < 16; ++i) {
        // Sixteen different values for each stack, so a transposed matrix or a neighbouring stack
        // would not match. Here they run from -7.5 to 7.5, all halves, and so also test rounding:
        // element 0 reads as the integer -8.
        m.ModelviewTop->Matrix.M[i] = static_cast<float>(i) - 7.5f;
        m.ProjectionTop->Matrix.M[i] = 0.25f * static_cast<float>(i);
        m.TextureMatrixTop->Matrix.M[i] = -static_cast<float>(i);
    }
    // Two pushes on the server stack and one on the client stack give depths of 2 and 1. A push
    // saves its groups and leaves the current values alone, so what was set above still reads
    // back. Nothing is popped again.
    glPushAttrib(GL_CURRENT_BIT);
    glPushAttrib(GL_FOG_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    a.Color.AlphaFunc = GL_GREATER;
    a.Color.AlphaRef = 0.5f;
    a.Color.BlendDst = GL_ONE_MINUS_SRC_ALPHA;
    a.Color.BlendSrc = GL_SRC_ALPHA;
    a.Color.LogicOp = GL_XOR;
    gc->Visual.AuxBuffers = 2;
    a.Color.DrawBufferRequested = GL_FRONT;
    a.Pixel.ReadBufferRequested = GL_FRONT;
    glScissor(5, 6, 70, 80);
    a.Color.ClearIndex = 3.5f;
    a.Color.IndexWriteMask = 0x0F;
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glColorMask(2, 0, 0, 0);
    gc->RenderMode = GL_SELECT;
    // Neighbouring hints get different values, so a query that is off by one field fails.
    a.Hints = {GL_NICEST, GL_FASTEST, GL_NICEST, GL_FASTEST, GL_NICEST, 0};
    // The sizes run 2, 4, 8 and on by doubling, so no two maps share a size and none keeps the
    // default of 1.
    for (uint32_t i = 0; i < PixelMapCount; ++i) a.Pixel.PixelMaps[i].Size = 2 << i;
    // The order is swap bytes, least significant bit first, row length, skip rows, skip pixels,
    // alignment. Unpack and pack differ in their numbers, so one cannot be read in place of the
    // other unnoticed.
    a.Pixel.Unpack = {1, 1, 16, 2, 3, 8};
    a.Pixel.Pack = {1, 0, 32, 1, 5, 2};
    PixelTransferAttribs& t = a.Pixel.PixelTransfer;
    t.MapColor = t.MapStencil = 1;
    t.IndexShift = -3;
    t.IndexOffset = 12;
    t.RedScale = 2.5f;
    t.RedBias = -0.5f;
    t.ZoomX = -2.5f;
    t.ZoomY = 1.5f;
    t.GreenScale = 0.25f;
    // Negative zero has its sign bit set, yet it must read as GL_FALSE and as the integer 0.
    t.GreenBias = -0.0f;
    t.BlueScale = 4.0f;
    t.BlueBias = 0.75f;
    t.AlphaScale = 0.5f;
    t.AlphaBias = -1.5f;
    t.DepthScale = 3.25f;
    t.DepthBias = -0.25f;
    // Distinct limits, so that no two names can share a field unnoticed.
    ContextConstants& c = gc->Constants;
    // These limits are changed late, after the pushes and the viewport call above, which worked
    // under the old ones.
    c.PointSizeRange[0] = 1.5f;
    c.PointSizeRange[1] = 4.5f;
    c.PointSizeGranularity = 0.5f;
    c.LineWidthRange[0] = 0.25f;
    c.LineWidthRange[1] = 6.5f;
    c.LineWidthGranularity = 0.75f;
    c.MaxEvalOrder = 31;
    c.MaxLights = 7;
    c.MaxClipPlanes = 5;
    c.MaxTextureSize = 1024;
    c.MaxPixelMapTable = 4096;
    c.MaxAttribStackDepth = 15;
    c.MaxModelviewStackDepth = 33;
    c.MaxNameStackDepth = 127;
    c.MaxProjectionStackDepth = 3;
    c.MaxTextureStackDepth = 11;
    c.MaxViewportWidth = 1024;
    c.MaxViewportHeight = 768;
    c.MaxClientAttribStackDepth = 14;
    c.SubpixelBits = 4;
    // The name stack's top points past the last name, so base + 3 is a depth of 3. A matrix stack
    // with its top at base + 3 has a depth of 4.
    gc->Select.NameStackTop = gc->Select.NameStackBase + 3;
    // Start, end, segments. The two-dimensional grid is kept as a u and a v record, and
    // GL_MAP2_GRID_DOMAIN must join them as 0.5, 1.5, -2.5, 3.5.
    a.EvalGrid.Map1U = {-1.5f, 2.5f, 10};
    a.EvalGrid.Map2U = {0.5f, 1.5f, 4};
    a.EvalGrid.Map2V = {-2.5f, 3.5f, 7};
    gc->Feedback.FeedbackSize = 100;
    gc->Feedback.FeedbackType = GL_3D_COLOR;
    gc->Select.SelectSize = 64;
    // Factor first, then units: GL_POLYGON_OFFSET_FACTOR reads 1.5 and GL_POLYGON_OFFSET_UNITS
    // -2.5.
    glPolygonOffset(1.5f, -2.5f);
    // Index 0 is the binding of GL_TEXTURE_1D and index 1 that of GL_TEXTURE_2D.
    a.Texture.TexParams[0].BoundName = 3;
    a.Texture.TexParams[1].BoundName = 9;
    ArrayState* arrays = gc->ClientArrays.Arrays;
    // One entry for each client array, in the order vertex, normal, colour, index, texture
    // coordinate, edge flag. The sizes given for the normal, index and edge flag arrays are not
    // read back, as these have no size name in the table.
    struct ArrayWords {
        int32_t Size;
        GLenum Type;
        int32_t Stride, Count;
    } words[ClientArrayCount] = {{3, GL_SHORT, 12, 40}, {3, GL_BYTE, 6, 10},  {3, GL_UNSIGNED_BYTE, 4, 7},
                                 {1, GL_INT, 8, 5},     {2, GL_DOUBLE, 16, 3}, {1, GL_UNSIGNED_BYTE, 1, 9}};
    for (uint32_t i = 0; i < ClientArrayCount; ++i) {
        arrays[i].Size = words[i].Size;
        arrays[i].Type = words[i].Type;
        arrays[i].UserStride = words[i].Stride;
        arrays[i].Stride = 99;  // the effective stride is not what the GL reports
        arrays[i].Count = words[i].Count;
    }
    gc->ClientArrays.LockFirst = 2;
    gc->ClientArrays.LockCount = 30;
    // Not const, because glCullParameterfvSGI takes a plain GLfloat pointer.
    float eye[4] = {1.5f, -2.5f, 0.0f, 1.0f};
    glCullParameterfvSGI(GL_CULL_VERTEX_EYE_POSITION_EXT, eye);
    float object[4] = {0.5f, 0.5f, -0.5f, 2.0f};
    glCullParameterfvSGI(GL_CULL_VERTEX_OBJECT_POSITION_EXT, object);
    a.Color.IndexFunc = GL_LEQUAL;
    a.Color.IndexRef = 2.5f;
    a.Lighting.IndexMaterialMode = GL_INDEX_SHIFT;
    a.Lighting.IndexMaterialFace = GL_FRONT;
    // MaxLights is 7 and MaxClipPlanes 5 by now, yet GL_LIGHT7 and GL_CLIP_PLANE5 are switched on
    // with the rest and are expected to read as 1 without an error.
    for (GLenum cap : Capabilities) glEnable(cap);
    // Dither is the one capability that starts enabled, so it is missing from the list above and
    // is switched off here to give it a changed value.
    glDisable(GL_DITHER);
    for (GLenum array : ClientArrays) glEnableClientState(array);
}

// The expected values of one name after a change. The conversion class and the count come from the
// name's row, and the number of values has to match that count.
struct Changed {
    GLenum Name;
    std::vector<double> Values;
};

// What ChangeEveryState leaves, by the GL rules.
std::vector<Changed> ChangedValues() {
    // One value is written per element, in user terms, and ExpectReadings derives the four
    // readings from it. A few names, such as GL_MAX_LIST_NESTING, GL_STEREO and GL_PACK_LSB_FIRST,
    // are listed with their default: ChangeEveryState leaves them as they were, but the test wants
    // an entry for each name that does not belong to the visual.
    std::vector<Changed> v = {
        {GL_CURRENT_COLOR, {1, 0, 0.5, 1}},
        {GL_CURRENT_INDEX, {3.5}},
        {GL_CURRENT_NORMAL, {0.6, -0.8, 0}},
        {GL_CURRENT_TEXTURE_COORDS, {0.5, -1.5, 2.25, 1}},
        {GL_CURRENT_RASTER_COLOR, {0.25, 0.5, 0.75, 1}},
        {GL_CURRENT_RASTER_INDEX, {1}},  // in RGBA mode, whatever the record holds
        {GL_CURRENT_RASTER_TEXTURE_COORDS, {0.25, 0.75, -0.5, 2}},
        {GL_CURRENT_RASTER_POSITION, {10.5, 20.25, 0.5, 2}},
        {GL_CURRENT_RASTER_POSITION_VALID, {0}},
        {GL_CURRENT_RASTER_DISTANCE, {7.5}},  // eye z -7.5: a distance is positive
        {GL_POINT_SIZE, {2.5}},
        {GL_POINT_SIZE_RANGE, {1.5, 4.5}},
        {GL_POINT_SIZE_GRANULARITY, {0.5}},
        {GL_LINE_WIDTH, {1.5}},
        {GL_LINE_WIDTH_RANGE, {0.25, 6.5}},
        {GL_LINE_WIDTH_GRANULARITY, {0.75}},
        {GL_LINE_STIPPLE_PATTERN, {0xAAAA}},
        {GL_LINE_STIPPLE_REPEAT, {256}},
        {GL_LIST_MODE, {GL_COMPILE_AND_EXECUTE}},
        {GL_MAX_LIST_NESTING, {64}},
        {GL_LIST_BASE, {1000}},
        {GL_LIST_INDEX, {7}},
        {GL_POLYGON_MODE, {GL_LINE, GL_POINT}},
        {GL_EDGE_FLAG, {0}},
        {GL_CULL_FACE_MODE, {GL_FRONT_AND_BACK}},
        {GL_FRONT_FACE, {GL_CW}},
        {GL_LIGHT_MODEL_LOCAL_VIEWER, {1}},
        {GL_LIGHT_MODEL_TWO_SIDE, {1}},
        {GL_LIGHT_MODEL_AMBIENT, {0.5, 0.25, 1, 0}},
        {GL_SHADE_MODEL, {GL_FLAT}},
        {GL_COLOR_MATERIAL_FACE, {GL_BACK}},
        {GL_COLOR_MATERIAL_PARAMETER, {GL_EMISSION}},
        {GL_FOG_INDEX, {5.5}},
        {GL_FOG_DENSITY, {0.25}},
        {GL_FOG_START, {-2.5}},
        {GL_FOG_END, {2.4}},
        {GL_FOG_MODE, {GL_LINEAR}},
        {GL_FOG_COLOR, {0.25, 0.5, 1, 1}},
        {GL_DEPTH_RANGE, {0.25, 0.75}},
        {GL_DEPTH_WRITEMASK, {0}},
        {GL_DEPTH_CLEAR_VALUE, {0.5}},
        {GL_DEPTH_FUNC, {GL_GEQUAL}},
        {GL_ACCUM_CLEAR_VALUE, {-0.5, 0.25, 1, 0.75}},
        {GL_STENCIL_CLEAR_VALUE, {0x80}},
        {GL_STENCIL_FUNC, {GL_NOTEQUAL}},
        {GL_STENCIL_VALUE_MASK, {0x7F}},
        {GL_STENCIL_FAIL, {GL_INCR}},
        {GL_STENCIL_PASS_DEPTH_FAIL, {GL_DECR}},
        {GL_STENCIL_PASS_DEPTH_PASS, {GL_INVERT}},
        {GL_STENCIL_REF, {5}},
        {GL_STENCIL_WRITEMASK, {-1}},  // stencil words read as signed 16-bit values
        {GL_MATRIX_MODE, {GL_TEXTURE}},
        {GL_VIEWPORT, {10, 20, 300, 200}},
        {GL_MODELVIEW_STACK_DEPTH, {3}},
        {GL_PROJECTION_STACK_DEPTH, {2}},
        {GL_TEXTURE_STACK_DEPTH, {4}},
        {GL_ATTRIB_STACK_DEPTH, {2}},
        {GL_CLIENT_ATTRIB_STACK_DEPTH, {1}},
        {GL_ALPHA_TEST_FUNC, {GL_GREATER}},
        {GL_ALPHA_TEST_REF, {0.5}},
        {GL_BLEND_DST, {GL_ONE_MINUS_SRC_ALPHA}},
        {GL_BLEND_SRC, {GL_SRC_ALPHA}},
        {GL_LOGIC_OP_MODE, {GL_XOR}},
        {GL_AUX_BUFFERS, {2}},
        {GL_DRAW_BUFFER, {GL_FRONT}},
        {GL_READ_BUFFER, {GL_FRONT}},
        {GL_SCISSOR_BOX, {5, 6, 70, 80}},
        {GL_INDEX_CLEAR_VALUE, {3.5}},
        {GL_INDEX_WRITEMASK, {0x0F}},
        {GL_COLOR_CLEAR_VALUE, {0.25, 0.5, 0.75, 1}},
        {GL_COLOR_WRITEMASK, {1, 0, 0, 0}},  // a stored 2 reads as GL_TRUE
        {GL_STEREO, {0}},
        {GL_RENDER_MODE, {GL_SELECT}},
        {GL_PERSPECTIVE_CORRECTION_HINT, {GL_NICEST}},
        {GL_POINT_SMOOTH_HINT, {GL_FASTEST}},
        {GL_LINE_SMOOTH_HINT, {GL_NICEST}},
        {GL_POLYGON_SMOOTH_HINT, {GL_FASTEST}},
        {GL_FOG_HINT, {GL_NICEST}},
        {GL_UNPACK_SWAP_BYTES, {1}},
        {GL_UNPACK_LSB_FIRST, {1}},
        {GL_UNPACK_ROW_LENGTH, {16}},
        {GL_UNPACK_SKIP_ROWS, {2}},
        {GL_UNPACK_SKIP_PIXELS, {3}},
        {GL_UNPACK_ALIGNMENT, {8}},
        {GL_PACK_SWAP_BYTES, {1}},
        {GL_PACK_LSB_FIRST, {0}},
        {GL_PACK_ROW_LENGTH, {32}},
        {GL_PACK_SKIP_ROWS, {1}},
        {GL_PACK_SKIP_PIXELS, {5}},
        {GL_PACK_ALIGNMENT, {2}},
        {GL_MAP_COLOR, {1}},
        {GL_MAP_STENCIL, {1}},
        {GL_INDEX_SHIFT, {-3}},
        {GL_INDEX_OFFSET, {12}},
        {GL_RED_SCALE, {2.5}},
        {GL_RED_BIAS, {-0.5}},
        {GL_ZOOM_X, {-2.5}},
        {GL_ZOOM_Y, {1.5}},
        {GL_GREEN_SCALE, {0.25}},
        {GL_GREEN_BIAS, {-0.0}},
        {GL_BLUE_SCALE, {4}},
        {GL_BLUE_BIAS, {0.75}},
        {GL_ALPHA_SCALE, {0.5}},
        {GL_ALPHA_BIAS, {-1.5}},
        {GL_DEPTH_SCALE, {3.25}},
        {GL_DEPTH_BIAS, {-0.25}},
        {GL_MAX_EVAL_ORDER, {31}},
        {GL_MAX_LIGHTS, {7}},
        {GL_MAX_CLIP_PLANES, {5}},
        {GL_MAX_TEXTURE_SIZE, {1024}},
        {GL_MAX_PIXEL_MAP_TABLE, {4096}},
        {GL_MAX_ATTRIB_STACK_DEPTH, {15}},
        {GL_MAX_MODELVIEW_STACK_DEPTH, {33}},
        {GL_MAX_NAME_STACK_DEPTH, {127}},
        {GL_MAX_PROJECTION_STACK_DEPTH, {3}},
        {GL_MAX_TEXTURE_STACK_DEPTH, {11}},
        {GL_MAX_VIEWPORT_DIMS, {1024, 768}},
        {GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, {14}},
        {GL_SUBPIXEL_BITS, {4}},
        {GL_NAME_STACK_DEPTH, {3}},
        {GL_MAP1_GRID_DOMAIN, {-1.5, 2.5}},
        {GL_MAP1_GRID_SEGMENTS, {10}},
        {GL_MAP2_GRID_DOMAIN, {0.5, 1.5, -2.5, 3.5}},
        {GL_MAP2_GRID_SEGMENTS, {4, 7}},
        {GL_FEEDBACK_BUFFER_SIZE, {100}},
        {GL_FEEDBACK_BUFFER_TYPE, {GL_3D_COLOR}},
        {GL_SELECTION_BUFFER_SIZE, {64}},
        {GL_POLYGON_OFFSET_UNITS, {-2.5}},
        {GL_POLYGON_OFFSET_FACTOR, {1.5}},
        {GL_TEXTURE_BINDING_1D, {3}},
        {GL_TEXTURE_BINDING_2D, {9}},
        {GL_VERTEX_ARRAY_SIZE, {3}},
        {GL_VERTEX_ARRAY_TYPE, {GL_SHORT}},
        {GL_VERTEX_ARRAY_STRIDE, {12}},
        {GL_VERTEX_ARRAY_COUNT_EXT, {40}},
        {GL_NORMAL_ARRAY_TYPE, {GL_BYTE}},
        {GL_NORMAL_ARRAY_STRIDE, {6}},
        {GL_NORMAL_ARRAY_COUNT_EXT, {10}},
        {GL_COLOR_ARRAY_SIZE, {3}},
        {GL_COLOR_ARRAY_TYPE, {GL_UNSIGNED_BYTE}},
        {GL_COLOR_ARRAY_STRIDE, {4}},
        {GL_COLOR_ARRAY_COUNT_EXT, {7}},
        {GL_INDEX_ARRAY_TYPE, {GL_INT}},
        {GL_INDEX_ARRAY_STRIDE, {8}},
        {GL_INDEX_ARRAY_COUNT_EXT, {5}},
        {GL_TEXTURE_COORD_ARRAY_SIZE, {2}},
        {GL_TEXTURE_COORD_ARRAY_TYPE, {GL_DOUBLE}},
        {GL_TEXTURE_COORD_ARRAY_STRIDE, {16}},
        {GL_TEXTURE_COORD_ARRAY_COUNT_EXT, {3}},
        {GL_EDGE_FLAG_ARRAY_STRIDE, {1}},
        {GL_EDGE_FLAG_ARRAY_COUNT_EXT, {9}},
        {GL_ARRAY_ELEMENT_LOCK_FIRST_EXT, {2}},
        {GL_ARRAY_ELEMENT_LOCK_COUNT_EXT, {30}},
        {GL_CULL_VERTEX_EYE_POSITION_EXT, {1.5, -2.5, 0, 1}},
        {GL_CULL_VERTEX_OBJECT_POSITION_EXT, {0.5, 0.5, -0.5, 2}},
        {GL_INDEX_TEST_FUNC_EXT, {GL_LEQUAL}},
        {GL_INDEX_TEST_REF_EXT, {2.5}},
        {GL_INDEX_MATERIAL_PARAMETER_EXT, {GL_INDEX_SHIFT}},
        {GL_INDEX_MATERIAL_FACE_EXT, {GL_FRONT}},
        {GL_DITHER, {0}},
    };
    std::vector<double> modelview, projection, texture;
    for (int i = 0; i < 16; ++i) {
        modelview.push_back(i - 7.5);
        projection.push_back(0.25 * i);
        // For element 0 the context holds -0.0 and this list 0. The two compare equal, and both
        // read as GL_FALSE.
        texture.push_back(-i);
    }
    v.push_back({GL_MODELVIEW_MATRIX, modelview});
    v.push_back({GL_PROJECTION_MATRIX, projection});
    v.push_back({GL_TEXTURE_MATRIX, texture});
    // Relies on the ten size names being consecutive in the same order as the PixelMaps array: the
    // last, GL_PIXEL_MAP_A_TO_A_SIZE, is the first plus 9 and expects 2 << 9 = 1024.
    for (uint32_t i = 0; i < PixelMapCount; ++i) v.push_back({GL_PIXEL_MAP_I_TO_I_SIZE + i, {double(2 << i)}});
    // A capability reads as 1 through the same queries as any other name, so these need no further
    // values.
    for (GLenum cap : Capabilities) v.push_back({cap, {1}});
    for (GLenum array : ClientArrays) v.push_back({array, {1}});
    return v;
}

// --- Reading a name in the four types --------------------------------------------

constexpr int Room = 20;
// The fill for output that should stay unwritten. As a boolean it is neither 0 nor 1, so a skipped
// write fails the value checks as well. A stray write of this very byte would go unseen.
constexpr uint8_t Sentinel = 0xA5;

// Room for twenty values a type against at most sixteen written, which leaves at least four
// elements behind the answer to show an overrun.
struct Readings {
    GLboolean b[Room];
    GLint i[Room];
    GLfloat f[Room];
    GLdouble d[Room];
};

// Fills the whole record before the first query, then asks in each type. An error from any of the
// four stays latched, so the caller can check them together with a single glGetError. An unknown
// name comes back as untouched fill.
Readings ReadAll(GLenum name) {
    Readings r;
    std::memset(&r, Sentinel, sizeof r);
    glGetBooleanv(name, r.b);
    glGetIntegerv(name, r.i);
    glGetFloatv(name, r.f);
    glGetDoublev(name, r.d);
    return r;
}

// Compares byte by byte, so it works for an array of any type and for a tail that starts in the
// middle of one. A length of 0 gives true.
bool Untouched(const void* p, size_t bytes) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t k = 0; k < bytes; ++k)
        if (b[k] != Sentinel) return false;
    return true;
}

// std::round takes halves away from zero whatever the rounding mode: 2.5 gives 3, -2.5 gives -3
// and 2.4 gives 2. The value must fit a GLint, since casting one that does not is undefined.
GLint RoundHalfAway(float v) { return static_cast<GLint>(std::round(v)); }

// Saturated: a value beyond the integers reads as the nearest one.
GLint UnitInt(float v) {
    // The multiplication is done in double, where the product is exact: UnitToInt is 128 x
    // 16777207 and needs only 24 bits, like the float. The floor then goes towards minus infinity,
    // so a product of -1.5 would give -2 where a cast alone gives -1.
    const double i = std::floor(v * UnitToInt);
    // The limits are tested before the cast, because casting a double outside the range is
    // undefined. 1.0 gives 2147482496, still 1151 below INT_MAX, while 2.0 gives 4294964992 and
    // saturates. Infinities take the same two ways out.
    return i >= INT_MAX ? INT_MAX : i <= INT_MIN ? INT_MIN : static_cast<GLint>(i);
}

// The common check of the generic queries: it reads one name in four types, works out from a
// single expected value what each type should show under the row's class, and then looks for
// writes past the last value. The text in what tells a failure's name and state.
void ExpectReadings(const StateRow& row, const std::vector<double>& values, const std::string& what) {
    // A list of the wrong length stops here, before the loop could index past its end. The
    // assertion leaves this helper only; the calling test goes on to its next name.
    ASSERT_EQ(values.size(), static_cast<size_t>(row.Count)) << what;
    const Readings r = ReadAll(row.Name);
    // Covers the four reads at once and also empties the latch, so that an error is not blamed on
    // the next name.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
    for (int k = 0; k < row.Count; ++k) {
        const std::string at = what + " value " + std::to_string(k);
        const double v = values[k];
        // The context keeps these values as floats, so the expected value is narrowed the same way
        // first. 0.2 as a double is not 0.2f widened to double, and comparing the double reading
        // with v itself would fail.
        const float fv = static_cast<float>(v);
        switch (row.Class) {
        case Cls::F:
            EXPECT_EQ(r.f[k], fv) << at;
            EXPECT_EQ(r.d[k], static_cast<double>(fv)) << at;
            // Nearest integer here, not the unit scaling: a point size of 2.5 reads as 3.
            EXPECT_EQ(r.i[k], RoundHalfAway(fv)) << at;
            EXPECT_EQ(r.b[k], fv != 0.0f) << at;
            break;
        case Cls::I:
        case Cls::B:
            EXPECT_EQ(r.f[k], fv) << at;
            // Compared without going through float, as these are whole numbers: enums, counts,
            // masks and flags. They have no scaling and no rounding in any type.
            EXPECT_EQ(r.d[k], v) << at;
            EXPECT_EQ(r.i[k], static_cast<GLint>(v)) << at;
            EXPECT_EQ(r.b[k], v != 0) << at;
            break;
        case Cls::U:
            EXPECT_EQ(r.f[k], fv) << at;
            EXPECT_EQ(r.d[k], static_cast<double>(fv)) << at;
            // A current colour of 1.0 reads as 2147482496, and 0.5 as 1073741248. The match is
            // exact because the value is kept as passed and not in scaled units.
            EXPECT_EQ(r.i[k], UnitInt(fv)) << at;
            EXPECT_EQ(r.b[k], fv != 0.0f) << at;
            break;
        case Cls::C:
            // Through the colour scale and its float reciprocal and back.
            EXPECT_NEAR(r.f[k], fv, 1e-6) << at;
            EXPECT_NEAR(r.d[k], v, 1e-6) << at;
            // 512 is about 2.4e-7 of full scale, or two float steps just above 1.0. That is the
            // room given to the multiplication by the colour scale and its reciprocal.
            EXPECT_NEAR(r.i[k], v * UnitToInt, 512.0) << at;
            // Exact even for scaled colours: a zero channel must come back as a true zero, or it
            // would read as GL_TRUE.
            EXPECT_EQ(r.b[k], v != 0) << at;
            break;
        }
    }
    // Nothing past the name's values.
    const size_t n = static_cast<size_t>(row.Count);
    // The size of the whole array less the part the name may write, in bytes. A query that wrote
    // four values for a name with one would be caught here even though its first value is right.
    EXPECT_TRUE(Untouched(r.b + n, sizeof r.b - n * sizeof *r.b)) << what;
    EXPECT_TRUE(Untouched(r.i + n, sizeof r.i - n * sizeof *r.i)) << what;
    EXPECT_TRUE(Untouched(r.f + n, sizeof r.f - n * sizeof *r.f)) << what;
    EXPECT_TRUE(Untouched(r.d + n, sizeof r.d - n * sizeof *r.d)) << what;
}

// Pads to four digits, so GL names print the way headers write them, such as 0x0B00. A 32-bit
// value needs at most ten characters and the terminator, which fits.
std::string Hex(GLenum name) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", name);
    return text;
}

// --- Fixture ----------------------------------------------------------------------

PixelModeRecord IndexSingleVisual() {
    // What is not set stays zero: a single buffer, no RGBA channels, no depth and no stencil. The
    // colour-index test expects these zeros back, down to a stencil value mask of 0.
    PixelModeRecord v = {};
    v.IndexMode = 1;
    v.ColorBits = v.IndexBits = 8;
    // Not zero, so that GL_ACCUM_RED_BITS has something to report in a visual whose GL_RED_BITS is
    // 0.
    v.AccumRedBits = 16;
    return v;
}

// A chip context set to the GL defaults as the first make-current leaves
// them (colour scales applied), with stand-ins for the drawable's buffers.
class StateQueries : public ::testing::Test, protected ChipContextHarness {
protected:
    void SetUp() override {
        OpenHarness();
    }
    void TearDown() override {
        // Null when a test stopped at a failed Create. Otherwise the context is destroyed while it
        // is still current, and only then is the slot cleared. The harness closes last, because
        // the context was created from its services.
        if (gc) {
            EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
            TlsSetValue(slot, nullptr);
        }
        CloseHarness();
    }
    // Does the work of a first make-current without a drawable: create, make current through the
    // slot, describe the front buffer, reset the state, apply the colour scales. Returns null if
    // creation fails, so tests assert on the result before they call an entry.
    GLContext* Create(const PixelModeRecord& visual = RgbaDoubleVisual()) {
        gc = CreateGLContext(&services, &visual);
        if (!gc) return nullptr;
        // The entries take no context argument and find it through this slot, so this has to come
        // before a test calls one.
        TlsSetValue(slot, gc);
        ColorBuffer& front = gc->FrontBuffer;
        gc->BufferControl.FrontColorBuffer = &front;
        if (gc->Visual.RgbaMode) {
            front.Base.BufferBits = 16;
            // The largest value of each channel in 5-6-5: 2^5 - 1 = 31 for red and blue, 2^6 - 1 =
            // 63 for green.
            front.RedScale = 31.0f;
            front.GreenScale = 63.0f;
            front.BlueScale = 31.0f;
            front.AlphaScale = 255.0f;
        } else {
            front.Base.BufferBits = 8;
            front.RedMax = 0xFF;  // the index mask
            // An index visual has no channels of its own, so the four scales are simply equal.
            front.RedScale = front.GreenScale = front.BlueScale = front.AlphaScale = 255.0f;
        }
        gc->DepthBufferObj.DepthBufferMax = 0x7F7FFF00;
        ResetContextState(gc);
        ApplyColorScales(gc);
        // Each test starts outside glBegin and with no validation waiting, whatever the reset left
        // in this word.
        gc->BeginMode = 0;
        return gc;
    }

    // Stays null until Create succeeds; TearDown uses that to tell whether there is a context to
    // destroy.
    GLContext* gc = nullptr;
};

// --- The generic queries ------------------------------------------------------------

TEST_F(StateQueries, EveryNameReadsItsDefaultInAllFourTypes) {
    ASSERT_NE(Create(), nullptr);
    // Rows whose default is Unset are passed over here. Their names are still tried by the test of
    // unknown names, and the changed-value test reads those that do not belong to the visual.
    for (const StateRow& row : StateRows)
        if (!row.Default.empty()) ExpectReadings(row, row.Default, "default of " + Hex(row.Name));
}

TEST_F(StateQueries, EveryNameReadsItsChangedValueInAllFourTypes) {
    ASSERT_NE(Create(), nullptr);
    ChangeEveryState(gc);
    // A setter that had been refused would leave its default behind and fail further down as a
    // wrong value. Checking here names the real cause first.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Some setters leave BeginMode at 2 to ask for validation. It is put back so that the reads
    // begin from the same word as in the default test.
    gc->BeginMode = 0;
    std::set<GLenum> seen;
    for (const Changed& c : ChangedValues()) {
        const StateRow* row = FindRow(c.Name);
        // Guards the dereference two lines down: a changed value without a row would otherwise
        // read through null.
        ASSERT_NE(row, nullptr) << Hex(c.Name);
        seen.insert(c.Name);
        ExpectReadings(*row, c.Values, "changed " + Hex(c.Name));
    }
    // Only the visual's own words are left unchanged.
    for (const StateRow& row : StateRows) {
        // The names from GL_INDEX_BITS to GL_ACCUM_ALPHA_BITS are consecutive, so a range covers
        // the bit counts. Together with the three mode flags they come from the pixel format,
        // which ChangeEveryState leaves alone. For the rest, the check below makes a new row fail
        // until ChangedValues has an entry for it.
        const bool visual = (row.Name >= GL_INDEX_BITS && row.Name <= GL_ACCUM_ALPHA_BITS) ||
                            row.Name == GL_INDEX_MODE || row.Name == GL_RGBA_MODE || row.Name == GL_DOUBLEBUFFER;
        EXPECT_TRUE(visual || seen.count(row.Name)) << Hex(row.Name) << " has no changed value";
    }
}

TEST_F(StateQueries, ColourIndexVisualAnswersFromItsOwnRules) {
    ASSERT_NE(Create(IndexSingleVisual()), nullptr);
    // In index mode the first channel of the raster colour holds the raster index. 7.5 reads as
    // the integer 8, and in RGBA mode the same query answers 1 whatever is stored here.
    gc->Attrib.Current.RasterPos.FrontColor[0] = 7.5f;  // the raster index
    // What differs from the RGBA visual: with a single buffer the draw buffer starts as GL_FRONT,
    // the index write mask covers the eight index bits, and with no stencil bits the stencil value
    // mask is 0.
    const std::vector<Changed> expected = {
        {GL_CURRENT_RASTER_INDEX, {7.5}},
        {GL_INDEX_MODE, {1}},
        {GL_RGBA_MODE, {0}},
        {GL_DOUBLEBUFFER, {0}},
        {GL_DRAW_BUFFER, {GL_FRONT}},
        {GL_INDEX_WRITEMASK, {0xFF}},
        {GL_INDEX_BITS, {8}},
        {GL_RED_BITS, {0}},
        {GL_GREEN_BITS, {0}},
        {GL_BLUE_BITS, {0}},
        {GL_DEPTH_BITS, {0}},
        {GL_STENCIL_BITS, {0}},
        {GL_ACCUM_RED_BITS, {16}},
        {GL_STENCIL_VALUE_MASK, {0}},
    };
    for (const Changed& c : expected) ExpectReadings(*FindRow(c.Name), c.Values, "index visual " + Hex(c.Name));
    // No colour here: four ones, as floats.
    const StateRow rasterColor = {GL_CURRENT_RASTER_COLOR, Cls::F, 4, {}};
    ExpectReadings(rasterColor, {1, 1, 1, 1}, "index visual raster colour");
}

TEST_F(StateQueries, NamesOutsideTheTableRecordInvalidEnumAndWriteNothing) {
    ASSERT_NE(Create(), nullptr);
    std::set<GLenum> names;
    // Rows without a known default count too: their names must be accepted even though their
    // values are not checked here.
    for (const StateRow& row : StateRows) names.insert(row.Name);
    // Tries each number in the range, so a name the driver answers without a row in the table
    // fails just like a row the driver refuses.
    for (GLenum name = 0; name < 0x8300; ++name) {
        // Big enough for the sixteen integers of a matrix, the longest answer an accepted name
        // gives.
        GLint values[Room];
        std::memset(values, Sentinel, sizeof values);
        glGetIntegerv(name, values);
        // Read on each pass, which also clears the latch. Left alone, the first unknown name would
        // hide the result of those after it.
        const GLenum error = glGetError();
        if (names.count(name)) {
            EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << Hex(name);
        } else {
            EXPECT_EQ(error, static_cast<GLenum>(GL_INVALID_ENUM)) << Hex(name);
            EXPECT_TRUE(Untouched(values, sizeof values)) << Hex(name);
        }
    }
}

TEST_F(StateQueries, ConversionRulesOfTheFourTypes) {
    ASSERT_NE(Create(), nullptr);
    // Floats round half away from zero; -0.0 and +0.0 are false; any other
    // bit pattern is true.
    const struct {
        float in;
        GLint asInt;
        GLboolean asBool;
    } floats[] = {
        {2.5f, 3, 1},   {-2.5f, -3, 1}, {2.4f, 2, 1},  {-2.4f, -2, 1}, {0.5f, 1, 1},
        {-0.5f, -1, 1}, {-0.0f, 0, 0},  {0.0f, 0, 0},  {1e-45f, 0, 1}, {-7.5f, -8, 1},
    };
    for (const auto& c : floats) {
        GLint i = 0;
        // Starts at 9, which is neither answer, so a conversion that writes nothing cannot pass.
        GLboolean b = 9;
        // The same float is converted twice because the two rules part company: 1e-45f is the
        // smallest float above zero and rounds to the integer 0, yet as a boolean it is true.
        ConvertQueryValues(gc, QueryFloat, &c.in, QueryAsInteger, &i, 1);
        ConvertQueryValues(gc, QueryFloat, &c.in, QueryAsBoolean, &b, 1);
        EXPECT_EQ(i, c.asInt) << c.in;
        EXPECT_EQ(b, c.asBool) << c.in;
    }
    // Unit values scale by the unsigned-int maximum halved and floor; what
    // lies beyond the integers saturates, never changing sign.
    const float inf = std::numeric_limits<float>::infinity();
    // 1.0000006f is five float steps above 1. Scaled, that adds about 1280 to 2147482496, more
    // than the 1151 left up to INT_MAX, so it is among the smallest inputs that saturate. A plain
    // cast in 32 bits could turn such a value negative.
    const struct {
        float in;
        GLint asInt;
    } units[] = {
        {1.0f, 2147482496},   {0.5f, 1073741248}, {0.0f, 0},         {-1.0f, -2147482496},
        {2.0f, INT_MAX},      {-2.0f, INT_MIN},   {1.0000006f, INT_MAX}, {inf, INT_MAX},
        {-inf, INT_MIN},      {3e38f, INT_MAX},
    };
    for (const auto& c : units) {
        GLint i = 0;
        ConvertQueryValues(gc, QueryUnit, &c.in, QueryAsInteger, &i, 1);
        EXPECT_EQ(i, c.asInt) << c.in;
    }
    // Colours come back out of internal units, four channels whatever the
    // count, except as booleans.
    const float color[4] = {255.0f, 0.0f, 127.5f, 255.0f};
    // Two elements more than the four channels, to show where the writing stops.
    GLfloat f[6];
    GLint i[6];
    GLboolean b[6];
    std::memset(f, Sentinel, sizeof f);
    std::memset(i, Sentinel, sizeof i);
    std::memset(b, Sentinel, sizeof b);
    // A count of 1 is passed on purpose. As floats and integers the four channels come out all the
    // same, while the boolean form keeps to the count and leaves b[1] onwards alone.
    ConvertQueryValues(gc, QueryColor, color, QueryAsFloat, f, 1);
    ConvertQueryValues(gc, QueryColor, color, QueryAsInteger, i, 1);
    ConvertQueryValues(gc, QueryColor, color, QueryAsBoolean, b, 1);
    // EXPECT_FLOAT_EQ allows four float steps, which takes up the rounding of the scale and its
    // reciprocal.
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[2], 0.5f);
    EXPECT_FLOAT_EQ(f[3], 1.0f);
    EXPECT_NEAR(i[2], 0.5 * UnitToInt, 512.0);
    EXPECT_EQ(i[1], 0);
    EXPECT_TRUE(Untouched(f + 4, 2 * sizeof *f));
    EXPECT_TRUE(Untouched(i + 4, 2 * sizeof *i));
    EXPECT_EQ(b[0], 1);
    EXPECT_TRUE(Untouched(b + 1, 5));
    // Codes that are no kind, and types that are none, write nothing.
    for (uint32_t kind : {1u, 2u, 7u, 100u}) {
        // Writes are aimed at the two spare elements behind the colour, which were just shown to
        // hold the fill, so the same array serves again without a new memset.
        ConvertQueryValues(gc, kind, color, QueryAsFloat, f + 4, 1);
        EXPECT_TRUE(Untouched(f + 4, 2 * sizeof *f)) << kind;
    }
    // The kind is valid here and only the type is not, so the refusal is tested on both sides of
    // the conversion.
    for (uint32_t type : {0u, 5u}) {
        ConvertQueryValues(gc, QueryFloat, color, type, f + 4, 1);
        EXPECT_TRUE(Untouched(f + 4, 2 * sizeof *f)) << type;
    }
}

// Full-scale integers are full-scale colours and normals, and read back as
// the largest integer a unit value gives, never with the sign flipped.
TEST_F(StateQueries, FullScaleIntegersReadBackAtFullScale) {
    ASSERT_NE(Create(), nullptr);
    // 2147482496, which is 1151 less than INT_MAX: a full-scale integer does not read back as
    // itself but as what 1.0 gives.
    const GLint full = static_cast<GLint>(UnitToInt);  // what 1.0 reads as
    const GLint ends[4] = {INT_MAX, INT_MIN, INT_MAX, INT_MAX};
    GLint i[4];
    GLfloat f[4];

    // INT_MAX becomes 1.0 and INT_MIN becomes -1.0, as the float readings show. Read as integers
    // they are 2147482496 and its negative, so the signs survive the round trip.
    glColor4i(INT_MAX, INT_MIN, INT_MAX, INT_MAX);
    glGetIntegerv(GL_CURRENT_COLOR, i);
    glGetFloatv(GL_CURRENT_COLOR, f);
    EXPECT_EQ(i[0], full);
    EXPECT_EQ(i[1], -full);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], -1.0f);

    // Unsigned input has the whole 32-bit range for 0 to 1, so here UINT_MAX is full scale. Taken
    // as signed it would be -1, close to zero.
    glColor4ui(UINT_MAX, 0, 0, UINT_MAX);
    glGetIntegerv(GL_CURRENT_COLOR, i);
    EXPECT_EQ(i[0], full);
    EXPECT_EQ(i[3], full);

    glNormal3i(INT_MAX, INT_MIN, INT_MAX);
    glGetIntegerv(GL_CURRENT_NORMAL, i);
    EXPECT_EQ(i[0], full);
    EXPECT_EQ(i[1], -full);

    // The diffuse colour is kept as passed, so the match is exact. The emission further down is
    // kept scaled and gets a tolerance.
    glMaterialiv(GL_FRONT, GL_DIFFUSE, ends);
    glGetMaterialiv(GL_FRONT, GL_DIFFUSE, i);
    EXPECT_EQ(i[0], full);
    EXPECT_EQ(i[1], -full);

    // Kept in internal colour units: back within the colour scale's rounding.
    glLightModeliv(GL_LIGHT_MODEL_AMBIENT, ends);
    glGetIntegerv(GL_LIGHT_MODEL_AMBIENT, i);
    EXPECT_NEAR(i[0], UnitToInt, 512.0);
    EXPECT_NEAR(i[1], -UnitToInt, 512.0);
    glMaterialiv(GL_FRONT, GL_EMISSION, ends);
    glGetMaterialiv(GL_FRONT, GL_EMISSION, i);
    EXPECT_NEAR(i[0], UnitToInt, 512.0);
    EXPECT_NEAR(i[1], -UnitToInt, 512.0);

    // Float input beyond full scale is kept; its integer reading saturates.
    const GLfloat beyond[4] = {2.0f, -2.0f, 1e30f, -1e30f};
    glMaterialfv(GL_FRONT, GL_EMISSION, beyond);
    glGetMaterialiv(GL_FRONT, GL_EMISSION, i);
    EXPECT_EQ(i[0], INT_MAX);
    EXPECT_EQ(i[1], INT_MIN);
    EXPECT_EQ(i[2], INT_MAX);
    EXPECT_EQ(i[3], INT_MIN);
    // The same four values through the current colour, which is not kept in internal units. The
    // saturation must hold on this path as well as on the scaled one above.
    glColor4f(2.0f, -2.0f, 1e30f, -1e30f);
    glGetIntegerv(GL_CURRENT_COLOR, i);
    EXPECT_EQ(i[0], INT_MAX);
    EXPECT_EQ(i[1], INT_MIN);
    EXPECT_EQ(i[2], INT_MAX);
    EXPECT_EQ(i[3], INT_MIN);
    // A single check for the whole test is enough, as the latch would still hold an error from any
    // call above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// OpenGL 1.1 section 6.1.2: a boolean reads as 1 (GL_TRUE) or 0 whatever
// non-zero byte it was set with.
TEST_F(StateQueries, BooleansReadBackAsTrueOrFalse) {
    ASSERT_NE(Create(), nullptr);
    glDepthMask(2);
    glEdgeFlag(2);
    // Different non-zero bytes, among them 0x80 and 0xFF, which are negative when taken as signed.
    // They must not reach the caller as 2, 128 or -1.
    glColorMask(2, 0, 0x80, 0xFF);
    const struct {
        GLenum name;
        int count;
        // Only the first count entries are used; the rest are zero-filled.
        GLint expected[4];
    } cases[] = {
        {GL_DEPTH_WRITEMASK, 1, {1}},
        {GL_EDGE_FLAG, 1, {1}},
        {GL_COLOR_WRITEMASK, 4, {1, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.name));
        const Readings r = ReadAll(c.name);
        for (int k = 0; k < c.count; ++k) {
            EXPECT_EQ(r.i[k], c.expected[k]) << k;
            EXPECT_EQ(r.f[k], static_cast<float>(c.expected[k])) << k;
            EXPECT_EQ(r.d[k], static_cast<double>(c.expected[k])) << k;
            // Compared with GL_TRUE itself and not just for being non-zero, since a stored 2
            // handed through would also count as true.
            EXPECT_EQ(r.b[k], c.expected[k] ? GL_TRUE : GL_FALSE) << k;
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StateQueries, FogColourReadsInUserUnitsWhateverTheColourScales) {
    ASSERT_NE(Create(), nullptr);
    // A chip with other channel scales stores the fog colour scaled by them.
    ContextConstants& c = gc->Constants;
    // Green is scaled by 63 and blue by 31, so a channel undone with the other's reciprocal shows:
    // green at 0.5 is stored as 31.5, and 31.5 / 31 is about 1.02.
    c.ColorScale = {31.0f, 31.0f, 63.0f, 1.0f};  // red, blue, green, alpha
    // Has to be changed together with the scales, as reading back goes through the reciprocals.
    // With the old ones the result would be off by the ratio of the two scales.
    c.ColorScaleRecip = {1.0f / 31.0f, 1.0f / 31.0f, 1.0f / 63.0f, 1.0f};
    const float fog[4] = {0.25f, 0.5f, 1.0f, 2.0f};
    glFogfv(GL_FOG_COLOR, fog);
    GLfloat f[4];
    glGetFloatv(GL_FOG_COLOR, f);
    // Alpha was given as 2 and is clamped to 1 when it is set. Its scale is 1 here, so clamping
    // against a fixed 255 would let the 2 through.
    const float expected[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(f[k], expected[k], 1e-6) << k;
}

TEST_F(StateQueries, EnumsAndStackDepthsReadThroughTheEntries) {
    ASSERT_NE(Create(), nullptr);
    // Starts at -1, so that a query which writes nothing cannot pass for the expected 0.
    GLint depth = -1;
    glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 0);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 2);
    // The two stacks are counted apart: two client pushes leave the server stack empty. The 2
    // still in depth from the read before must be overwritten with 0.
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// --- Strings and pointers -----------------------------------------------------------

TEST_F(StateQueries, StringsOutsideTheFourNamesAndPointerNamesAreRefused) {
    ASSERT_NE(Create(), nullptr);
    // Zero and the numbers just outside each end of the four consecutive string names, where an
    // off-by-one in the range test would show.
    for (GLenum name : {0u, static_cast<GLenum>(GL_VENDOR - 1), static_cast<GLenum>(GL_EXTENSIONS + 1)}) {
        EXPECT_EQ(glGetString(name), nullptr) << name;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << name;
    }
    // Compares addresses and not text: the entry must hand out the pointer the context itself
    // holds.
    EXPECT_EQ(glGetString(GL_VENDOR), reinterpret_cast<const GLubyte*>(gc->IdentityStrings[0]));

    // Eight distinct addresses to tell the pointers apart. Nothing is read or written through
    // them. Slots 0 and 1 are feedback and selection, and the client arrays follow from slot 2,
    // the order in which names lists them.
    char buffers[8][4];
    gc->Feedback.FeedbackBuffer = reinterpret_cast<float*>(buffers[0]);
    gc->Select.SelectBuffer = reinterpret_cast<uint32_t*>(buffers[1]);
    for (uint32_t i = 0; i < ClientArrayCount; ++i) gc->ClientArrays.Arrays[i].Pointer = buffers[2 + i];
    const GLenum names[8] = {GL_FEEDBACK_BUFFER_POINTER,      GL_SELECTION_BUFFER_POINTER, GL_VERTEX_ARRAY_POINTER,
                             GL_NORMAL_ARRAY_POINTER,         GL_COLOR_ARRAY_POINTER,      GL_INDEX_ARRAY_POINTER,
                             GL_TEXTURE_COORD_ARRAY_POINTER, GL_EDGE_FLAG_ARRAY_POINTER};
    // Both spellings of the entry go through the same names and the same refusals.
    for (auto get : {glGetPointerv, glGetPointervEXT}) {
        for (int k = 0; k < 8; ++k) {
            GLvoid* p = nullptr;
            get(names[k], &p);
            EXPECT_EQ(p, buffers[k]) << Hex(names[k]);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // A name the value queries know, another of that sort, and the number after the last
        // pointer name. Being valid for glGetIntegerv does not make a name valid here.
        for (GLenum bad : {static_cast<GLenum>(GL_VERTEX_ARRAY), static_cast<GLenum>(GL_FEEDBACK_BUFFER_SIZE),
                           static_cast<GLenum>(GL_EDGE_FLAG_ARRAY_POINTER + 1)}) {
            // Starts as a known address other than null, so both a cleared and a replaced pointer
            // would be noticed.
            GLvoid* p = buffers;
            get(bad, &p);
            EXPECT_EQ(p, static_cast<GLvoid*>(buffers)) << Hex(bad);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << Hex(bad);
        }
    }
}

// --- Errors ----------------------------------------------------------------------------

TEST_F(StateQueries, InsideBeginEveryQueryRefusesAndWritesNothing) {
    ASSERT_NE(Create(), nullptr);
    struct Query {
        const char* What;
        // One signature for queries of different types: each lambda captures nothing, so it
        // converts to a plain function pointer, and casts the shared buffer to what its entry
        // expects.
        void (*Call)(void* out);
    } queries[] = {
        {"glGetBooleanv", [](void* o) { glGetBooleanv(GL_FOG_START, static_cast<GLboolean*>(o)); }},
        {"glGetIntegerv", [](void* o) { glGetIntegerv(GL_VIEWPORT, static_cast<GLint*>(o)); }},
        {"glGetFloatv", [](void* o) { glGetFloatv(GL_CURRENT_COLOR, static_cast<GLfloat*>(o)); }},
        {"glGetDoublev", [](void* o) { glGetDoublev(GL_MODELVIEW_MATRIX, static_cast<GLdouble*>(o)); }},
        {"glGetPointerv", [](void* o) { glGetPointerv(GL_VERTEX_ARRAY_POINTER, static_cast<GLvoid**>(o)); }},
        {"glGetPointervEXT", [](void* o) { glGetPointervEXT(GL_VERTEX_ARRAY_POINTER, static_cast<GLvoid**>(o)); }},
        {"glGetString",
         [](void* o) {
             // This entry returns its answer and writes to no buffer. Clearing four bytes when a
             // string does come back turns a wrong answer into a touched buffer, so the common
             // check below covers it too.
             const GLubyte* s = glGetString(GL_VENDOR);
             if (s) std::memset(o, 0, 4);
         }},
        {"glGetClipPlane", [](void* o) { glGetClipPlane(GL_CLIP_PLANE0, static_cast<GLdouble*>(o)); }},
        {"glGetPolygonStipple", [](void* o) { glGetPolygonStipple(static_cast<GLubyte*>(o)); }},
        {"glGetLightfv", [](void* o) { glGetLightfv(GL_LIGHT0, GL_DIFFUSE, static_cast<GLfloat*>(o)); }},
        {"glGetLightiv", [](void* o) { glGetLightiv(GL_LIGHT0, GL_POSITION, static_cast<GLint*>(o)); }},
        {"glGetMaterialfv", [](void* o) { glGetMaterialfv(GL_FRONT, GL_DIFFUSE, static_cast<GLfloat*>(o)); }},
        {"glGetMaterialiv", [](void* o) { glGetMaterialiv(GL_BACK, GL_SHININESS, static_cast<GLint*>(o)); }},
    };
    for (const Query& q : queries) {
        // The largest answer asked for above is a matrix of sixteen doubles, 128 bytes, so even a
        // query that was not refused stays inside.
        uint8_t out[256];
        std::memset(out, Sentinel, sizeof out);
        gc->ErrorCode = GL_NO_ERROR;
        gc->BeginMode = 1;
        q.Call(out);
        EXPECT_TRUE(Untouched(out, sizeof out)) << q.What;
        // Read from the field, because glGetError is itself refused while BeginMode is 1 and would
        // answer 0.
        EXPECT_EQ(gc->ErrorCode, static_cast<GLenum>(GL_INVALID_OPERATION)) << q.What;
        // glGetError there answers 0 and leaves the error for after glEnd.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << q.What;
        gc->BeginMode = 0;
        // Once outside again the error is handed over once, and the next call finds the latch
        // empty.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << q.What;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << q.What;
    }
}

TEST_F(StateQueries, GetErrorReturnsTheFirstErrorThenNoError) {
    ASSERT_NE(Create(), nullptr);
    GLint value = 0;
    glGetIntegerv(0x1234, &value);  // GL_INVALID_ENUM
    gc->BeginMode = 1;
    glGetIntegerv(GL_FOG_MODE, &value);  // GL_INVALID_OPERATION, not recorded over the first
    gc->BeginMode = 0;
    GLdouble plane[4];
    // A third error while the first is still latched. Being GL_INVALID_ENUM too, it cannot be told
    // apart, but the GL_NO_ERROR after it shows that errors are not queued.
    glGetClipPlane(GL_CLIP_PLANE0 + 6, plane);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The same refused call with an empty latch. Now it does record GL_INVALID_OPERATION, so above
    // it was the earlier error that kept it out.
    gc->BeginMode = 1;
    glGetIntegerv(GL_FOG_MODE, &value);
    gc->BeginMode = 0;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// --- Per-object queries ---------------------------------------------------------------

TEST_F(StateQueries, PerObjectQueriesRefuseBadArgumentsAndWriteNothing) {
    ASSERT_NE(Create(), nullptr);
    // Three sorts of wrong argument: a number just outside the lights or clip planes, a name that
    // belongs to the other kind of object, such as emission for a light or position for a
    // material, and the combined names GL_FRONT_AND_BACK and GL_AMBIENT_AND_DIFFUSE. Setters take
    // the combined names, but a query would have two answers to give.
    struct Case {
        const char* What;
        void (*Call)(void* out);
    } cases[] = {
        {"clip plane 6 of 6", [](void* o) { glGetClipPlane(GL_CLIP_PLANE0 + 6, static_cast<GLdouble*>(o)); }},
        {"clip plane below 0", [](void* o) { glGetClipPlane(GL_CLIP_PLANE0 - 1, static_cast<GLdouble*>(o)); }},
        {"clip plane 0", [](void* o) { glGetClipPlane(0, static_cast<GLdouble*>(o)); }},
        {"light 8 of 8", [](void* o) { glGetLightfv(GL_LIGHT0 + 8, GL_AMBIENT, static_cast<GLfloat*>(o)); }},
        {"light below 0", [](void* o) { glGetLightiv(GL_LIGHT0 - 1, GL_AMBIENT, static_cast<GLint*>(o)); }},
        {"light emission", [](void* o) { glGetLightfv(GL_LIGHT0, GL_EMISSION, static_cast<GLfloat*>(o)); }},
        {"light shininess", [](void* o) { glGetLightiv(GL_LIGHT1, GL_SHININESS, static_cast<GLint*>(o)); }},
        {"light name 0", [](void* o) { glGetLightfv(GL_LIGHT2, 0, static_cast<GLfloat*>(o)); }},
        {"material front and back",
         [](void* o) { glGetMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, static_cast<GLfloat*>(o)); }},
        {"material face GL_LEFT", [](void* o) { glGetMaterialiv(GL_LEFT, GL_DIFFUSE, static_cast<GLint*>(o)); }},
        {"material ambient and diffuse",
         [](void* o) { glGetMaterialiv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, static_cast<GLint*>(o)); }},
        {"material position", [](void* o) { glGetMaterialfv(GL_BACK, GL_POSITION, static_cast<GLfloat*>(o)); }},
        {"material spot cutoff", [](void* o) { glGetMaterialfv(GL_FRONT, GL_SPOT_CUTOFF, static_cast<GLfloat*>(o)); }},
    };
    for (const Case& c : cases) {
        // Room for the four doubles of a clip plane, the longest answer in the list, should a
        // refusal fail.
        uint8_t out[64];
        std::memset(out, Sentinel, sizeof out);
        c.Call(out);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << c.What;
        EXPECT_TRUE(Untouched(out, sizeof out)) << c.What;
        // A second read must be empty: one bad call leaves one error.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.What;
    }
}

// One light or material name read in the float and integer forms.
struct ObjectCase {
    GLenum Target;  // the light or face
    GLenum Name;
    Cls Class;
    // Its length is also the number of values the query may write; there is no separate count as
    // in StateRow.
    std::vector<double> Values;
};

// The two getters come in as function pointers with the signature that the light and material
// queries share, so one check serves both. It works like ExpectReadings without the boolean and
// double forms, which these queries do not have.
void ExpectObjectReadings(const ObjectCase& c, void(STDCALL* getf)(GLenum, GLenum, GLfloat*),
                          void(STDCALL* geti)(GLenum, GLenum, GLint*), const std::string& what) {
    // At most four values are expected, so at least four elements stay behind them as a guard.
    GLfloat f[8];
    GLint i[8];
    std::memset(f, Sentinel, sizeof f);
    std::memset(i, Sentinel, sizeof i);
    getf(c.Target, c.Name, f);
    geti(c.Target, c.Name, i);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
    const size_t n = c.Values.size();
    for (size_t k = 0; k < n; ++k) {
        const std::string at = what + " value " + std::to_string(k);
        const float fv = static_cast<float>(c.Values[k]);
        switch (c.Class) {
        case Cls::F:
            EXPECT_EQ(f[k], fv) << at;
            EXPECT_EQ(i[k], RoundHalfAway(fv)) << at;
            break;
        case Cls::U:
            EXPECT_EQ(f[k], fv) << at;
            EXPECT_EQ(i[k], UnitInt(fv)) << at;
            break;
        default:  // Cls::C
            EXPECT_NEAR(f[k], fv, 1e-6) << at;
            EXPECT_NEAR(i[k], c.Values[k] * UnitToInt, 512.0) << at;
            break;
        }
    }
    EXPECT_TRUE(Untouched(f + n, sizeof f - n * sizeof *f)) << what;
    EXPECT_TRUE(Untouched(i + n, sizeof i - n * sizeof *i)) << what;
}

TEST_F(StateQueries, LightsReadTheirDefaultsAndWhatWasSet) {
    ASSERT_NE(Create(), nullptr);
    // Light 0 starts with white diffuse and specular colours and the other lights with black ones,
    // hence the samples from light 0 and light 5. The remaining names start alike for each light
    // and are read from light 7.
    const std::vector<ObjectCase> defaults = {
        {GL_LIGHT0, GL_AMBIENT, Cls::C, {0, 0, 0, 1}},
        {GL_LIGHT0, GL_DIFFUSE, Cls::C, {1, 1, 1, 1}},
        {GL_LIGHT0, GL_SPECULAR, Cls::C, {1, 1, 1, 1}},
        {GL_LIGHT5, GL_DIFFUSE, Cls::C, {0, 0, 0, 1}},
        {GL_LIGHT5, GL_SPECULAR, Cls::C, {0, 0, 0, 1}},
        {GL_LIGHT7, GL_POSITION, Cls::F, {0, 0, 1, 0}},
        {GL_LIGHT7, GL_SPOT_DIRECTION, Cls::F, {0, 0, -1}},
        {GL_LIGHT7, GL_SPOT_EXPONENT, Cls::F, {0}},
        {GL_LIGHT7, GL_SPOT_CUTOFF, Cls::F, {180}},
        {GL_LIGHT7, GL_CONSTANT_ATTENUATION, Cls::F, {1}},
        {GL_LIGHT7, GL_LINEAR_ATTENUATION, Cls::F, {0}},
        {GL_LIGHT7, GL_QUADRATIC_ATTENUATION, Cls::F, {0}},
    };
    for (const ObjectCase& c : defaults)
        ExpectObjectReadings(c, glGetLightfv, glGetLightiv, "default light " + Hex(c.Target) + " " + Hex(c.Name));

    // With the identity modelview the eye-space values are the values given.
    const struct {
        GLenum Name;
        std::vector<float> In;
        Cls Class;
        std::vector<double> Out;
    } set[] = {
        {GL_AMBIENT, {0.25f, 0.5f, 0.75f, 1.0f}, Cls::C, {0.25, 0.5, 0.75, 1}},
        {GL_DIFFUSE, {0.5f, 0.0f, 1.0f, 0.5f}, Cls::C, {0.5, 0, 1, 0.5}},
        {GL_SPECULAR, {1.0f, 0.25f, 0.0f, 1.0f}, Cls::C, {1, 0.25, 0, 1}},
        {GL_POSITION, {1.5f, -2.5f, 3.0f, 1.0f}, Cls::F, {1.5, -2.5, 3, 1}},
        {GL_SPOT_DIRECTION, {0.0f, 0.0f, 1.0f}, Cls::F, {0, 0, 1}},
        {GL_SPOT_EXPONENT, {10.5f}, Cls::F, {10.5}},
        {GL_SPOT_CUTOFF, {45.5f}, Cls::F, {45.5}},  // glGetLightiv: 46
        {GL_CONSTANT_ATTENUATION, {0.5f}, Cls::F, {0.5}},
        {GL_LINEAR_ATTENUATION, {2.5f}, Cls::F, {2.5}},
        {GL_QUADRATIC_ATTENUATION, {1.5f}, Cls::F, {1.5}},
    };
    // Everything is set before anything is read, so a setter that spilled into a neighbouring
    // field would spoil a later reading. Reading after each call would miss that.
    for (const auto& s : set) glLightfv(GL_LIGHT2, s.Name, s.In.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (const auto& s : set)
        ExpectObjectReadings({GL_LIGHT2, s.Name, s.Class, s.Out}, glGetLightfv, glGetLightiv, "light 2 " + Hex(s.Name));
    // The other lights keep their own values.
    ExpectObjectReadings({GL_LIGHT3, GL_SPOT_CUTOFF, Cls::F, {180}}, glGetLightfv, glGetLightiv, "light 3");
}

TEST_F(StateQueries, MaterialsReadEachFaceOnItsOwn) {
    ASSERT_NE(Create(), nullptr);
    // Both faces start with the same values, so the same list is checked for each.
    for (GLenum face : {GL_FRONT, GL_BACK}) {
        const std::vector<ObjectCase> defaults = {
            {face, GL_AMBIENT, Cls::U, {0.2, 0.2, 0.2, 1}},  {face, GL_DIFFUSE, Cls::U, {0.8, 0.8, 0.8, 1}},
            {face, GL_SPECULAR, Cls::U, {0, 0, 0, 1}},       {face, GL_EMISSION, Cls::C, {0, 0, 0, 1}},
            {face, GL_SHININESS, Cls::F, {0}},               {face, GL_COLOR_INDEXES, Cls::F, {0, 1, 1}},
            {face, GL_INDEX_SHIFT, Cls::F, {0}},             {face, GL_INDEX_OFFSET, Cls::F, {0}},
        };
        for (const ObjectCase& c : defaults)
            ExpectObjectReadings(c, glGetMaterialfv, glGetMaterialiv, "default material " + Hex(face) + " " + Hex(c.Name));
    }
    // The negative green value is kept and not clamped: it reads as the integer -536870624, a
    // quarter of full scale below zero.
    const float ambient[4] = {0.5f, -0.25f, 1.0f, 0.75f};
    const float diffuse[4] = {0.0f, 0.5f, 0.25f, 1.0f};
    const float emission[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float shininess = 10.5f;
    const float indexes[3] = {1.0f, 2.0f, 3.0f};
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_EMISSION, emission);
    glMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    glMaterialfv(GL_FRONT, GL_COLOR_INDEXES, indexes);
    glMaterialfv(GL_BACK, GL_DIFFUSE, diffuse);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Written to the fields directly, on the front face only. As integers -2.5 and 4.5 must read
    // as -3 and 5.
    gc->Attrib.Lighting.FrontMaterial.IndexShift = -2.5f;
    gc->Attrib.Lighting.FrontMaterial.IndexOffset = 4.5f;
    // Holds untouched values on purpose: the front diffuse and the back ambient and shininess must
    // keep their defaults, which shows that setting one face or name leaves the others alone.
    const std::vector<ObjectCase> changed = {
        {GL_FRONT, GL_AMBIENT, Cls::U, {0.5, -0.25, 1, 0.75}},
        {GL_FRONT, GL_EMISSION, Cls::C, {0.25, 0.5, 0.75, 1}},
        {GL_FRONT, GL_SHININESS, Cls::F, {10.5}},
        {GL_FRONT, GL_COLOR_INDEXES, Cls::F, {1, 2, 3}},
        {GL_FRONT, GL_INDEX_SHIFT, Cls::F, {-2.5}},
        {GL_FRONT, GL_INDEX_OFFSET, Cls::F, {4.5}},
        {GL_FRONT, GL_DIFFUSE, Cls::U, {0.8, 0.8, 0.8, 1}},
        {GL_BACK, GL_DIFFUSE, Cls::U, {0, 0.5, 0.25, 1}},
        {GL_BACK, GL_AMBIENT, Cls::U, {0.2, 0.2, 0.2, 1}},
        {GL_BACK, GL_SHININESS, Cls::F, {0}},
    };
    for (const ObjectCase& c : changed)
        ExpectObjectReadings(c, glGetMaterialfv, glGetMaterialiv, "material " + Hex(c.Target) + " " + Hex(c.Name));
}

TEST_F(StateQueries, ClipPlanesReadAsDoubles) {
    ASSERT_NE(Create(), nullptr);
    const GLdouble plane[4] = {1.5, -2.5, 0.25, 4.0};
    // The modelview matrix is still the identity, so the plane kept in eye space equals the one
    // passed in.
    glClipPlane(GL_CLIP_PLANE2, plane);
    for (GLenum p = GL_CLIP_PLANE0; p < GL_CLIP_PLANE0 + 6; ++p) {
        // Four doubles for the plane and two more to catch an overrun.
        GLdouble out[6];
        std::memset(out, Sentinel, sizeof out);
        glGetClipPlane(p, out);
        // Only plane 2 was set; the other five must still read as four zeros.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], p == GL_CLIP_PLANE2 ? plane[k] : 0.0) << Hex(p) << " " << k;
        EXPECT_TRUE(Untouched(out + 4, 2 * sizeof *out)) << Hex(p);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// --- The polygon stipple through the pack state ------------------------------------

// Where pixel (x, y) of a 32 x 32 bitmap lands in client memory under the
// pack state, by the GL rules for GL_BITMAP images.
struct BitPlace {
    // Counted from the pointer the client passes, so skipped rows and skipped pixels are already
    // in it.
    size_t Byte;
    // One bit set, ready to be or-ed in or masked out.
    uint8_t Mask;
};

BitPlace PackedPlace(const PixelStoreAttribs& pack, int x, int y) {
    // A row length of 0 means the width of the image, here 32.
    const int rowLength = pack.RowLength > 0 ? pack.RowLength : 32;
    const int alignment = pack.Alignment;
    // Bits are rounded up to whole bytes and the bytes up to the alignment: a row length of 36
    // takes 5 bytes and with alignment 4 a stride of 8; 32 pixels at alignment 1 take 4.
    const size_t stride = static_cast<size_t>(((rowLength + 7) / 8 + alignment - 1) / alignment * alignment);
    // Skipped pixels shift the start by bits and not by bytes. Skipping 13 puts pixel 0 at column
    // 13, which is bit 5 of byte 1.
    const int column = pack.SkipPixels + x;
    const int bit = column % 8;
    // The same column gives a different bit in each order: for column 13 it is 0x20 with the least
    // significant bit first and 0x04 with the most significant first.
    return {(pack.SkipRows + y) * stride + column / 8,
            static_cast<uint8_t>(pack.LsbFirst ? 1u << bit : 0x80u >> bit)};
}

TEST_F(StateQueries, PolygonStippleIsWrittenThroughThePackState) {
    ASSERT_NE(Create(), nullptr);
    // Row y holds the 32-bit pattern y * 0x9E3779B1, first byte first.
    for (int y = 0; y < 32; ++y) {
        // The product wraps at 32 bits, giving rows that differ and have no simple symmetry, so a
        // reversed, shifted or swapped row would show. Row 0 is blank and row 1 is the bytes 9E 37
        // 79 B1.
        const uint32_t word = static_cast<uint32_t>(y) * 0x9E3779B1u;
        for (int k = 0; k < 4; ++k) gc->Attrib.PolygonStipple[y][k] = static_cast<uint8_t>(word >> (24 - 8 * k));
    }
    const PixelStoreAttribs packs[] = {
        {0, 0, 0, 0, 0, 4},   // the default: four bytes a row
        {0, 1, 0, 0, 0, 1},   // least significant bit first
        {0, 0, 0, 0, 3, 1},   // rows start inside a byte
        {0, 1, 0, 0, 13, 2},  // both, with a row that ends inside a byte
        {0, 0, 40, 2, 0, 8},  // longer rows, aligned to 8, two rows skipped
        {1, 0, 36, 1, 7, 4},  // swapping bytes means nothing to a bitmap
    };
    for (const PixelStoreAttribs& pack : packs) {
        gc->Attrib.Pixel.Pack = pack;
        // The longest pack state ends well inside: two skipped rows and 32 more at a stride of 8
        // come to 272 bytes.
        uint8_t client[512];
        std::memset(client, Sentinel, sizeof client);
        glGetPolygonStipple(client);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        uint8_t expected[512];
        // Starts from the same fill as the client's buffer, so bits that belong to no pixel, such
        // as skipped rows, skipped pixels and row padding, are expected to keep it.
        std::memset(expected, Sentinel, sizeof expected);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // The stored stipple has its leftmost pixel in the top bit, whatever the pack
                // state says about bit order.
                const bool set = (gc->Attrib.PolygonStipple[y][x / 8] >> (7 - x % 8)) & 1;
                const BitPlace place = PackedPlace(pack, x, y);
                // One bit at a time, because rows can share a byte. Skipping 3 pixels at a stride
                // of 4, a row ends in the first three bits of byte 4 and the next row begins at
                // the fourth bit of that same byte. Storing whole bytes would wipe out the
                // neighbour.
                expected[place.Byte] = static_cast<uint8_t>(set ? expected[place.Byte] | place.Mask
                                                                : expected[place.Byte] & ~place.Mask);
            }
        // Stops at the first wrong byte, as one shifted row would otherwise report hundreds. The
        // whole buffer is compared, the part behind the image included.
        for (size_t k = 0; k < sizeof client; ++k)
            ASSERT_EQ(client[k], expected[k]) << "byte " << k << " with skip pixels " << pack.SkipPixels
                                              << ", lsb first " << int(pack.LsbFirst) << ", row length "
                                              << pack.RowLength;
    }
}

TEST_F(StateQueries, BitmapPackKeepsTheBitsAfterARowThatEndsInsideAByte) {
    ASSERT_NE(Create(), nullptr);
    // Ten pixels 1 0 1 1 0 0 0 0 1 1, most significant first, from bit 0.
    const uint8_t source[2] = {0xB0, 0xC0};
    // The second byte starts as 0001 0101 in binary; its low six bits lie behind the ten pixels
    // and must survive.
    uint8_t client[4] = {0x00, 0x15, Sentinel, Sentinel};
    // The row is two bytes long. At the default alignment of 4 its stride would be 4, though with
    // a single row only the bytes of the pixels matter.
    gc->Attrib.Pixel.Pack.Alignment = 1;
    PackImageToClient2D(gc, 10, 1, GL_COLOR_INDEX, GL_BITMAP, source, client);
    EXPECT_EQ(client[0], 0xB0);
    // The last two pixels set the top two bits, 11, and the old low bits 010101 stay: 1101 0101 is
    // 0xD5. Writing the whole source byte would give 0xC0.
    EXPECT_EQ(client[1], 0xD5);
    EXPECT_EQ(client[2], Sentinel);
}

// --- The chip context's identity through the front library ---------------------------

TEST(ChipStrings, GetStringAnswersTheFourNamesOfAChipContext) {
    // Unlike the tests above, this one uses no fixture. It goes the way an application does,
    // through the library's exported functions, and so also covers pixel format selection and
    // make-current.
    ASSERT_TRUE(platform::SetDisplayMode(640, 480, 16));
    HMODULE module = LoadLibraryA("opengl32");
    ASSERT_NE(module, nullptr);
    // The entries are looked up by name, so the test calls what the library exports and not the
    // functions this program is linked with.
    auto proc = [module](const char* name) { return GetProcAddress(module, name); };
    auto choose = reinterpret_cast<wglChoosePixelFormatProc>(proc("wglChoosePixelFormat"));
    auto setFormat = reinterpret_cast<wglSetPixelFormatProc>(proc("wglSetPixelFormat"));
    auto create = reinterpret_cast<wglCreateContextProc>(proc("wglCreateContext"));
    auto makeCurrent = reinterpret_cast<wglMakeCurrentProc>(proc("wglMakeCurrent"));
    auto deleteContext = reinterpret_cast<wglDeleteContextProc>(proc("wglDeleteContext"));
    auto getString = reinterpret_cast<const GLubyte*(WINAPI*)(GLenum)>(proc("glGetString"));
    auto getError = reinterpret_cast<GLenum(WINAPI*)()>(proc("glGetError"));
    auto getIntegerv = reinterpret_cast<void(WINAPI*)(GLenum, GLint*)>(proc("glGetIntegerv"));
    // One check for the eight lookups, before any of the pointers is called.
    ASSERT_TRUE(choose && setFormat && create && makeCurrent && deleteContext && getString && getError && getIntegerv);

    HWND window = CreateWindowExA(0, "Scene", "scene", WS_VISIBLE, 40, 30, 320, 240, nullptr, nullptr, nullptr, nullptr);
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(16, 16);
    const int format = choose(dc, &want);
    ASSERT_NE(format, 0);
    // A device context needs its pixel format before wglCreateContext will work on it, so the
    // order of choose, set, create and make current is fixed.
    ASSERT_TRUE(setFormat(dc, format, &want));
    HGLRC context = create(dc);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(makeCurrent(dc, context));

    // A null result becomes the text (null), since building a std::string from a null pointer is
    // undefined. A missing string then fails as an ordinary mismatch.
    auto text = [&](GLenum name) {
        const GLubyte* s = getString(name);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("(null)");
    };
    EXPECT_EQ(text(GL_VENDOR), "Orvane");
    EXPECT_EQ(text(GL_RENDERER), "Helvar");
    // Tests for a prefix: rfind with position 0 can match at the start alone. Whatever follows the
    // version number and the space is left open.
    EXPECT_EQ(text(GL_VERSION).rfind("1.1 ", 0), 0u) << text(GL_VERSION);
    // Compared as one string, so the order of the names and the space after the last one count as
    // well.
    EXPECT_EQ(text(GL_EXTENSIONS),
              "GL_EXT_abgr GL_EXT_bgra GL_EXT_compiled_vertex_array GL_EXT_packed_pixels GL_EXT_paletted_texture "
              "GL_EXT_shared_texture_palette GL_EXT_vertex_array GL_ORVANE_qarn GL_SGI_cull_vertex "
              "GL_SGI_index_array_formats GL_SGI_index_func GL_SGI_index_material GL_SGI_index_texture "
              "GL_WIN_swap_hint ");
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_NO_ERROR));
    // The refusal seen by the fixture test must also come through the library: null, one
    // GL_INVALID_ENUM, then an empty latch.
    EXPECT_EQ(getString(0), nullptr);
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_NO_ERROR));
    // The first make-current sized the viewport to the window.
    GLint viewport[4] = {};
    getIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 240);

    // Taken down in the reverse order of setting up: the context stops being current before it is
    // deleted, and the device context is released while its window still exists.
    makeCurrent(nullptr, nullptr);
    deleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

}  // namespace
