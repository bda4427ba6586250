// Random calls through the front library: a seeded stream of wgl*, gl* and
// window calls with valid and invalid arguments, run against the driver with
// checks after every call. Shared by the random-call test and the long-run
// tool (tools/random_calls.cpp); include it in one source per program.
//
// A call is plain data (an operation of the table below and its argument
// words), so a stream can be printed, replayed and cut down.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
// Selects how a dying process is reported: with the sanitizer, OnDeath is hooked into its runtime
// and the signal handlers further down are left out, so the sanitizer keeps its own crash
// handling.
#define RANDOM_CALLS_SANITIZED 1
#endif

#include "include/entry_points.h"
#include "include/gl_enums.h"
#include "include/gl_types.h"
#include "platform/control.h"
#include "platform/opengl32/opengl32.h"
#include "platform/win32/win32.h"
#include "tests/call_with_words.h"

namespace random_calls {

// --- Random numbers ----------------------------------------------------------------------------
// splitmix64: the same stream on every build and library.
struct Rng {
    // The whole state of the generator: two copies with the same value give the same numbers from
    // there on.
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    // Steps the state by an odd constant, so it passes through all 2^64 values before repeating,
    // then mixes a copy of it. The mixed value is not fed back, and the arithmetic relies on
    // unsigned wrap-around.
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Takes the remainder of a 64-bit draw, so the bias towards small results is negligible for a
    // 32-bit n. For n of 0 the result is 0 and nothing is drawn, which leaves the stream where it
    // was.
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }
    // Both ends are included: Range(-4, 300) picks among 305 values. The span hi - lo + 1 is
    // computed in signed arithmetic and must fit in an int32_t, so a value from the full integer
    // range has to come from Next instead.
    int32_t Range(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(Below(static_cast<uint32_t>(hi - lo + 1)));
    }
    // Draws one number whatever the percentage; 0 is never true and 100 always is.
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    // Keeps the top 53 bits of a draw and divides by 2^53, which a double does exactly, giving a
    // fraction from 0 up to but not including 1. After scaling, and above all after a cast to
    // float, rounding can still land on hi.
    double Real(double lo, double hi) {
        return lo + (hi - lo) * (static_cast<double>(Next() >> 11) / 9007199254740992.0);
    }
};

// --- Argument kinds ----------------------------------------------------------------------------
enum class K : uint8_t {
    Enum,     // from the row's list, sometimes any GL enumerant or garbage
    Float,    // any parameter value
    Coord,    // a vertex or matrix coordinate
    Unit,     // a colour, normal or clamped value, mostly 0..1
    Angle,    // degrees
    Double,   // Float, as a double
    DCoord,   // Coord, as a double
    DUnit,    // Unit, as a double
    Int,      // any integer parameter
    Small,    // a small count, stride or order: 0..16, sometimes negative
    Stride,   // an array stride: a multiple of 8 up to 64, sometimes negative, so elements stay aligned
    Size,     // a width, height or count, sometimes negative or huge
    WindowX,  // a viewport or scissor position
    Extent,   // a window's width or height, at times beyond the screen
    Bool,     // mostly GL_TRUE or GL_FALSE
    Bits,     // a clear or attribute mask
    Byte,     // integers of the typed colour, normal and vertex entries
    Ubyte,
    Short,
    Ushort,
    Uint,
    // Until the call runs, the argument word of this kind holds an index into Call::data and not
    // an address; Harness::Run copies the elements out and puts the address in its place.
    Ptr,      // points at count elements of kind element, held in the call
    Out,      // points at a large output buffer
    Bulk,     // points at a large buffer of values
    Array,    // the middle of that buffer: array elements before and after it are there
    Indices,  // points at a buffer of small indices
    Kept,     // points at a buffer the driver may keep (feedback, selection)
    Slot,     // a context slot of the harness
    Target,   // a device context of the harness: a window or the memory DC
    Window,   // a window of the harness
};

// A view of a static array, without ownership. The array must live as long as the operation table,
// which keeps pointers to these views.
struct Enums {
    const uint32_t* values;
    uint32_t count;
};

// One parameter of an operation. element and count matter only for Ptr, enums only for Enum; the
// other kinds need nothing but kind.
struct Arg {
    K kind;
    K element = K::Float;
    uint8_t count = 0;
    const Enums* enums = nullptr;
};

// Stores the address of list, so list must have static storage like the ones defined below. A
// temporary would leave the table with a dangling pointer.
constexpr Arg E(const Enums& list) { return Arg{K::Enum, K::Float, 0, &list}; }
constexpr Arg P(K element, uint8_t count) { return Arg{K::Ptr, element, count, nullptr}; }
// With K::Enum this leaves enums null, and AnyEnum then draws from the query names and garbage
// alone.
constexpr Arg A(K kind) { return Arg{kind}; }

// Defines two objects per list: the value array, called nameValues, and the view, called name,
// whose count comes from the array's size. The array can also be indexed directly, as
// ComposePrimitive does with ModesValues to be sure of a valid mode.
#define RANDOM_CALLS_ENUMS(name, ...)                     \
    inline const uint32_t name##Values[] = {__VA_ARGS__}; \
    inline const Enums name = {name##Values, sizeof(name##Values) / sizeof(uint32_t)};

// A selection and not every capability: the lights are represented by 0, 1 and 7 and the clip
// planes by 0 and 5, so the first and last of each range are tried.
RANDOM_CALLS_ENUMS(Caps, GL_ALPHA_TEST, GL_AUTO_NORMAL, GL_BLEND, GL_CLIP_PLANE0, GL_CLIP_PLANE5, GL_COLOR_LOGIC_OP,
                   GL_COLOR_MATERIAL, GL_CULL_FACE, GL_DEPTH_TEST, GL_DITHER, GL_FOG, GL_INDEX_LOGIC_OP, GL_LIGHT0,
                   GL_LIGHT1, GL_LIGHT7, GL_LIGHTING, GL_LINE_SMOOTH, GL_LINE_STIPPLE, GL_MAP1_VERTEX_3,
                   GL_MAP2_VERTEX_3, GL_MAP2_COLOR_4, GL_MAP2_VERTEX_4, GL_NORMALIZE, GL_POINT_SMOOTH, GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE,
                   GL_POLYGON_OFFSET_POINT, GL_POLYGON_SMOOTH, GL_POLYGON_STIPPLE, GL_SCISSOR_TEST, GL_STENCIL_TEST,
                   GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_Q, GL_CULL_VERTEX_EXT,
                   GL_INDEX_TEST_EXT, GL_INDEX_MATERIAL_EXT, GL_SHARED_TEXTURE_PALETTE_EXT)
RANDOM_CALLS_ENUMS(ClientArrays, GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_INDEX_ARRAY,
                   GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY)
RANDOM_CALLS_ENUMS(Modes, GL_POINTS, GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP,
                   GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP, GL_POLYGON)
RANDOM_CALLS_ENUMS(Funcs, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS)
RANDOM_CALLS_ENUMS(BlendFactors, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                   GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                   GL_SRC_ALPHA_SATURATE)
RANDOM_CALLS_ENUMS(LogicOps, GL_CLEAR, GL_AND, GL_AND_REVERSE, GL_COPY, GL_AND_INVERTED, GL_NOOP, GL_XOR, GL_OR, GL_NOR,
                   GL_EQUIV, GL_INVERT, GL_OR_REVERSE, GL_COPY_INVERTED, GL_OR_INVERTED, GL_NAND, GL_SET)
RANDOM_CALLS_ENUMS(StencilOps, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT)
RANDOM_CALLS_ENUMS(Faces, GL_FRONT, GL_BACK, GL_FRONT_AND_BACK)
RANDOM_CALLS_ENUMS(Windings, GL_CW, GL_CCW)
RANDOM_CALLS_ENUMS(PolygonModes, GL_POINT, GL_LINE, GL_FILL)
RANDOM_CALLS_ENUMS(ShadeModels, GL_FLAT, GL_SMOOTH)
RANDOM_CALLS_ENUMS(DrawBuffers, GL_NONE, GL_FRONT_LEFT, GL_FRONT_RIGHT, GL_BACK_LEFT, GL_BACK_RIGHT, GL_FRONT, GL_BACK,
                   GL_LEFT, GL_RIGHT, GL_FRONT_AND_BACK, GL_AUX0, GL_AUX3)
RANDOM_CALLS_ENUMS(MatrixModes, GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE)
RANDOM_CALLS_ENUMS(HintTargets, GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT,
                   GL_POLYGON_SMOOTH_HINT, GL_FOG_HINT)
RANDOM_CALLS_ENUMS(HintModes, GL_DONT_CARE, GL_FASTEST, GL_NICEST)
RANDOM_CALLS_ENUMS(FogParams, GL_FOG_MODE, GL_FOG_DENSITY, GL_FOG_START, GL_FOG_END, GL_FOG_INDEX, GL_FOG_COLOR)
RANDOM_CALLS_ENUMS(FogModes, GL_LINEAR, GL_EXP, GL_EXP2)
RANDOM_CALLS_ENUMS(Lights, GL_LIGHT0, GL_LIGHT1, GL_LIGHT2, GL_LIGHT3, GL_LIGHT4, GL_LIGHT5, GL_LIGHT6, GL_LIGHT7)
RANDOM_CALLS_ENUMS(LightParams, GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_POSITION, GL_SPOT_DIRECTION, GL_SPOT_EXPONENT,
                   GL_SPOT_CUTOFF, GL_CONSTANT_ATTENUATION, GL_LINEAR_ATTENUATION, GL_QUADRATIC_ATTENUATION)
RANDOM_CALLS_ENUMS(LightModelParams, GL_LIGHT_MODEL_AMBIENT, GL_LIGHT_MODEL_LOCAL_VIEWER, GL_LIGHT_MODEL_TWO_SIDE)
RANDOM_CALLS_ENUMS(MaterialParams, GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS,
                   GL_AMBIENT_AND_DIFFUSE, GL_COLOR_INDEXES)
RANDOM_CALLS_ENUMS(ColorMaterialModes, GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_AMBIENT_AND_DIFFUSE)
RANDOM_CALLS_ENUMS(ClipPlanes, GL_CLIP_PLANE0, GL_CLIP_PLANE1, GL_CLIP_PLANE2, GL_CLIP_PLANE3, GL_CLIP_PLANE4,
                   GL_CLIP_PLANE5)
RANDOM_CALLS_ENUMS(TexGenCoords, GL_S, GL_T, GL_R, GL_Q)
RANDOM_CALLS_ENUMS(TexGenParams, GL_TEXTURE_GEN_MODE, GL_OBJECT_PLANE, GL_EYE_PLANE)
RANDOM_CALLS_ENUMS(TexGenModes, GL_EYE_LINEAR, GL_OBJECT_LINEAR, GL_SPHERE_MAP)
RANDOM_CALLS_ENUMS(TexTargets, GL_TEXTURE_1D, GL_TEXTURE_2D, GL_PROXY_TEXTURE_2D)
RANDOM_CALLS_ENUMS(TexParams, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T,
                   GL_TEXTURE_BORDER_COLOR, GL_TEXTURE_PRIORITY)
RANDOM_CALLS_ENUMS(TexEnvParams, GL_TEXTURE_ENV_MODE, GL_TEXTURE_ENV_COLOR)
RANDOM_CALLS_ENUMS(TexEnvTargets, GL_TEXTURE_ENV)
RANDOM_CALLS_ENUMS(TexEnvModes, GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD)
RANDOM_CALLS_ENUMS(TexParamValues, GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_CLAMP,
                   GL_REPEAT)
RANDOM_CALLS_ENUMS(TableTargets, GL_TEXTURE_1D, GL_TEXTURE_2D, GL_PROXY_TEXTURE_2D, GL_SHARED_TEXTURE_PALETTE_EXT)
RANDOM_CALLS_ENUMS(TableFormats, GL_RGBA, GL_RGB, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_ALPHA, GL_INTENSITY, GL_RGBA8,
                   GL_R3_G3_B2, 3)
RANDOM_CALLS_ENUMS(TableParams, GL_COLOR_TABLE_FORMAT_EXT, GL_COLOR_TABLE_WIDTH_EXT, GL_COLOR_TABLE_RED_SIZE_EXT,
                   GL_COLOR_TABLE_ALPHA_SIZE_EXT, GL_COLOR_TABLE_INTENSITY_SIZE_EXT)
RANDOM_CALLS_ENUMS(PixelFormats, GL_COLOR_INDEX, GL_STENCIL_INDEX, GL_DEPTH_COMPONENT, GL_RED, GL_ALPHA, GL_RGB,
                   GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_BGRA_EXT, GL_ABGR_EXT, GL_BGR_EXT)
RANDOM_CALLS_ENUMS(PixelTypes, GL_UNSIGNED_BYTE, GL_BYTE, GL_BITMAP, GL_UNSIGNED_SHORT, GL_SHORT, GL_UNSIGNED_INT,
                   GL_INT, GL_FLOAT, GL_UNSIGNED_BYTE_3_3_2_EXT, GL_UNSIGNED_SHORT_4_4_4_4_EXT,
                   GL_UNSIGNED_SHORT_5_5_5_1_EXT, GL_UNSIGNED_INT_8_8_8_8_EXT, GL_UNSIGNED_INT_10_10_10_2_EXT)
RANDOM_CALLS_ENUMS(IndexTypes, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT)
RANDOM_CALLS_ENUMS(ArrayTypes, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE, GL_UNSIGNED_BYTE)
RANDOM_CALLS_ENUMS(ListTypes, GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT, GL_FLOAT,
                   GL_2_BYTES, GL_3_BYTES, GL_4_BYTES)
RANDOM_CALLS_ENUMS(ListModes, GL_COMPILE, GL_COMPILE_AND_EXECUTE)
RANDOM_CALLS_ENUMS(RenderModes, GL_RENDER, GL_FEEDBACK, GL_SELECT)
RANDOM_CALLS_ENUMS(FeedbackTypes, GL_2D, GL_3D, GL_3D_COLOR, GL_3D_COLOR_TEXTURE, GL_4D_COLOR_TEXTURE)
RANDOM_CALLS_ENUMS(PixelStores, GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                   GL_UNPACK_SKIP_PIXELS, GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH,
                   GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST)
RANDOM_CALLS_ENUMS(PixelTransfers, GL_MAP_COLOR, GL_MAP_STENCIL, GL_INDEX_SHIFT, GL_INDEX_OFFSET, GL_RED_SCALE,
                   GL_RED_BIAS, GL_ALPHA_SCALE, GL_DEPTH_SCALE, GL_DEPTH_BIAS, GL_GREEN_SCALE, GL_GREEN_BIAS,
                   GL_BLUE_SCALE, GL_BLUE_BIAS, GL_ALPHA_BIAS, GL_ZOOM_X)
RANDOM_CALLS_ENUMS(PixelMaps, GL_PIXEL_MAP_I_TO_I, GL_PIXEL_MAP_S_TO_S, GL_PIXEL_MAP_I_TO_R, GL_PIXEL_MAP_I_TO_A,
                   GL_PIXEL_MAP_R_TO_R, GL_PIXEL_MAP_A_TO_A, GL_PIXEL_MAP_I_TO_G, GL_PIXEL_MAP_I_TO_B,
                   GL_PIXEL_MAP_G_TO_G, GL_PIXEL_MAP_B_TO_B)
RANDOM_CALLS_ENUMS(CopyTypes, GL_COLOR, GL_DEPTH, GL_STENCIL)
RANDOM_CALLS_ENUMS(AccumOps, GL_ACCUM, GL_LOAD, GL_RETURN, GL_MULT, GL_ADD)
RANDOM_CALLS_ENUMS(MapTargets, GL_MAP1_VERTEX_3, GL_MAP1_VERTEX_4, GL_MAP1_COLOR_4, GL_MAP2_VERTEX_3, GL_MAP2_VERTEX_4,
                   GL_MAP2_NORMAL, GL_MAP1_INDEX, GL_MAP1_NORMAL, GL_MAP1_TEXTURE_COORD_2, GL_MAP2_COLOR_4,
                   GL_MAP2_INDEX, GL_MAP2_TEXTURE_COORD_1, GL_MAP2_TEXTURE_COORD_4)
RANDOM_CALLS_ENUMS(MapQueries, GL_COEFF, GL_ORDER, GL_DOMAIN)
RANDOM_CALLS_ENUMS(MeshModes, GL_POINT, GL_LINE, GL_FILL)
RANDOM_CALLS_ENUMS(Strings, GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS)
RANDOM_CALLS_ENUMS(InterleavedFormats, GL_V2F, GL_V3F, GL_C4UB_V2F, GL_C3F_V3F, GL_N3F_V3F, GL_T2F_C4F_N3F_V3F,
                   GL_T4F_C4F_N3F_V4F)
RANDOM_CALLS_ENUMS(Pointers, GL_VERTEX_ARRAY_POINTER, GL_NORMAL_ARRAY_POINTER, GL_COLOR_ARRAY_POINTER,
                   GL_INDEX_ARRAY_POINTER, GL_TEXTURE_COORD_ARRAY_POINTER, GL_EDGE_FLAG_ARRAY_POINTER,
                   GL_FEEDBACK_BUFFER_POINTER, GL_SELECTION_BUFFER_POINTER)
RANDOM_CALLS_ENUMS(TexLevelParams, GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT, GL_TEXTURE_COMPONENTS, GL_TEXTURE_BORDER,
                   GL_TEXTURE_RED_SIZE)
RANDOM_CALLS_ENUMS(InternalFormats, 1, 2, 3, 4, GL_ALPHA8, GL_LUMINANCE8, GL_RGB5, GL_RGBA8, GL_INTENSITY,
                   GL_COLOR_INDEX8_EXT)
// Not a list of valid values: the query names are drawn from whole ranges.
RANDOM_CALLS_ENUMS(PointParams, 0x8126, 0x8127, 0x8128, 0x8129)  // size min and max, fade, attenuation
RANDOM_CALLS_ENUMS(NoEnums, 0)

// Query names: every value of the ranges the state queries use.
struct QueryRange {
    // Both ends belong to the range.
    uint32_t first, last;
};
// QueryName picks a row first and a name within it second, so names in short rows come up more
// often. With ten rows, each of the six names from 0x3000 to 0x3005 has a chance of 1 in 60, each
// of the 256 names from 0x0B00 only 1 in 2560. Splitting or adding a row shifts these odds.
inline const QueryRange kQueryRanges[] = {
    {0x0B00, 0x0BFF}, {0x0C00, 0x0CFF}, {0x0D00, 0x0DFF}, {0x2A00, 0x2A2F}, {0x8000, 0x80FF},
    {0x3000, 0x3005}, {0x4000, 0x4007}, {0x1000, 0x1006}, {0x1200, 0x1209}, {0x0000, 0x0010},
};

// --- Calls -------------------------------------------------------------------------------------
enum : uint32_t { MaxArgs = 14, MaxData = 32 };

// Holds no pointers and no handles: addresses are filled in by Harness::Run and windows, targets
// and context slots are small numbers. That is what lets a copy be stored in the ring, printed,
// and run again later.
struct Call {
    // Index into Ops(). It is only meaningful with the same table, since inserting or moving a row
    // renumbers the operations after it.
    uint16_t op = 0;
    // Number of words used in arg, which is not the number of arguments: a double takes two.
    uint8_t words = 0;
    // The argument words in declaration order. The longest row is glMap2d, with one enumerant,
    // four doubles, four integers and one pointer: 1 + 8 + 4 + 1 = 14 words, exactly MaxArgs. Make
    // does not check the limit, so a longer row needs a larger MaxArgs.
    uint32_t arg[MaxArgs] = {};
    // Each element starts on a word of its own, even a single byte, and a double takes two. The
    // largest user is a matrix of 16 doubles, which fills all 32 words, so MaxData must grow with
    // any bigger row.
    uint32_t data[MaxData] = {};  // what Ptr arguments point at, element by element
};

// Declared early because Op holds function pointers that take these types, while both types in
// turn need the finished table.
struct Harness;
struct Generator;

// Decides what happens to a chosen row: Gl goes through the library's entry point, Action calls a
// harness function, and Compose is expanded by Generator::Next into further calls before anything
// runs.
enum class OpKind : uint8_t { Gl, Action, Compose };

// Filled by position in the three helper functions below, so the order of the fields matters
// there.
struct Op {
    const char* name;
    // Relative share in the weighted draw. Zero keeps a row out of that draw, yet it can still be
    // found by name, as the emulation's rows are.
    uint16_t weight;
    OpKind kind;
    // In declaration order; Make, Run and Format all walk this list in step with the argument
    // words, so a wrong kind shifts every word after it.
    std::vector<Arg> args;
    void (*action)(Harness& h, const Call& call) = nullptr;           // OpKind::Action
    void (*compose)(Generator& g, std::vector<Call>* out) = nullptr;  // OpKind::Compose
};

// The entries programs reach through wglGetProcAddress only.
inline bool IsExtensionEntry(const char* name) {
    const size_t n = std::strlen(name);
    // Compares the last three characters. The length test keeps the pointer from moving in front
    // of the string for short names.
    return n > 3 && !std::strcmp(name + n - 3, "EXT");
}

inline Op Gl(const char* name, uint16_t weight, std::vector<Arg> args = {}) {
    return Op{name, weight, OpKind::Gl, std::move(args)};
}
inline Op Action(const char* name, uint16_t weight, std::vector<Arg> args, void (*action)(Harness&, const Call&)) {
    return Op{name, weight, OpKind::Action, std::move(args), action};
}
inline Op Compose(const char* name, uint16_t weight, void (*compose)(Generator&, std::vector<Call>*)) {
    return Op{name, weight, OpKind::Compose, {}, nullptr, compose};
}

// Declared ahead of the table because the generator and the harness below use it in their inline
// bodies.
const std::vector<Op>& Ops();
uint16_t OpIndex(const char* name);

// Size of an element in the memory a pointer argument refers to. It differs from the space the
// element takes in Call::data: a Ubyte is 1 byte here but fills a 4-byte word there.
inline uint32_t ElementBytes(K element) {
    switch (element) {
        case K::Double:
        case K::DCoord:
        case K::DUnit:
            return 8;
        case K::Byte:
        case K::Ubyte:
        case K::Bool:
            return 1;
        case K::Short:
        case K::Ushort:
            return 2;
        // Floats, integers and enumerants, which are all four bytes wide.
        default:
            return 4;
    }
}
// Words an element takes in Call::data. Kinds narrower than four bytes still take a whole one.
inline uint32_t ElementWords(K element) { return ElementBytes(element) == 8 ? 2 : 1; }
// Words an argument takes on the stack. A pointer is one word whatever it points at, so a Ptr to
// doubles counts as 1 while a plain Double counts as 2.
inline uint32_t ArgWords(const Arg& a) {
    return a.kind == K::Double || a.kind == K::DCoord || a.kind == K::DUnit ? 2 : 1;
}

// Total stack words of a row. For glOrtho it is six doubles, so 12 words or 48 bytes; Load
// compares this figure with the byte count of the entry table.
inline uint32_t WordsOf(const Op& op) {
    uint32_t n = 0;
    for (const Arg& a : op.args) n += ArgWords(a);
    return n;
}

// The argument bytes of a gl* entry by name; 0 for none.
inline uint32_t EntryBytes(const char* name) {
    // Built by expanding the library's own entry list, so the sizes come from the same source as
    // the entries and serve as an independent check on the hand-written rows of Ops().
    static const struct {
        const char* name;
        uint32_t bytes;
    } entries[] = {
#define RANDOM_CALLS_ENTRY(stem, slot, bytes, passThrough, ret, params) {"gl" #stem, bytes},
        PONTREL_ENTRIES(RANDOM_CALLS_ENTRY)
#undef RANDOM_CALLS_ENTRY
    };
    // Handed out by name only, outside the entry table.
    static const struct {
        const char* name;
        uint32_t bytes;
    } byName[] = {{"glPointParameterfEXT", 8}, {"glPointParameterfvEXT", 8}};
    // A plain linear search is enough, as Load asks once per row and not per call.
    for (const auto& e : entries)
        if (!std::strcmp(e.name, name)) return e.bytes;
    for (const auto& e : byName)
        if (!std::strcmp(e.name, name)) return e.bytes;
    return 0;
}

// Copies the bits, so NaN payloads, the sign of zero and denormals pass unchanged, and no object
// is read through a pointer of the wrong type.
inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
// The inverse of FloatBits, used to print an argument word as the number it stands for.
inline float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// --- Profiles ----------------------------------------------------------------------------------
// Which path the run favours. Chip: contexts on windows, with whatever state
// the calls set. Software: every make-current turns on a logic op, which the
// chip lacks, and the stream never turns it off. MemoryDc: contexts on a
// memory device context as well, drawn in software. GLemu: the registry's
// mode word selects the emulation driver before the driver loads, and most
// calls are the emulation's own entries.
enum class Profile : uint8_t { Chip, Software, MemoryDc, GLemu };

// These texts are also what ParseProfile accepts and what the replay line prints, so they form
// part of the command line. A value beyond the first three falls through to the last name.
inline const char* ProfileName(Profile p) {
    return p == Profile::Chip       ? "chip"
           : p == Profile::Software ? "software"
           : p == Profile::MemoryDc ? "memory-dc"
                                    : "glemu";
}
// Matches against ProfileName, so the two cannot drift apart. On an unknown text *p keeps its
// value and the result is false. A new profile has to be added to the list in the loop as well as
// to ProfileName.
inline bool ParseProfile(const char* text, Profile* p) {
    for (Profile q : {Profile::Chip, Profile::Software, Profile::MemoryDc, Profile::GLemu})
        if (!std::strcmp(text, ProfileName(q))) return *p = q, true;
    return false;
}

// Harness targets: 0 and 1 windows with a double- and a single-buffered
// format, 2 a window without a pixel format, 3 the memory DC.
enum : uint32_t { TargetDouble, TargetSingle, TargetNoFormat, TargetMemory, TargetCount };
// Windows 0 to 2 share their numbers with the first three targets, so dcs[i] belongs to windows[i]
// for i below TargetMemory. Number 3 breaks the pairing: as a target it is the memory DC, as a
// window it is the cover, which gets no device context.
enum : uint32_t { SlotCount = 3, WindowCount = 4 };  // window 3 is a plain window that covers others
constexpr int ScreenWidth = 640, ScreenHeight = 480;
// Small enough for the windows to overlap at their starting positions without leaving the screen.
constexpr int InitialWidth = 96, InitialHeight = 72;  // of the GL windows

// --- The generator -----------------------------------------------------------------------------
struct Generator {
    // Every random choice of the stream is drawn from here, in program order, so seed, profile and
    // table together fix the calls. One added or removed draw anywhere changes all calls after it,
    // and an old seed then no longer reproduces its run.
    Rng rng;
    Profile profile;
    // Calls already generated but not yet handed out, oldest first; a composed sequence fills it
    // with many at once.
    std::vector<Call> queue;
    // cumulative[op] is the sum of the weights up to and including op. The first rows weigh 400,
    // 10 and 0, which gives 400, 410, 410.
    std::vector<uint32_t> cumulative;  // running weights of Ops()

    Generator(uint64_t seed, Profile p) : rng(seed), profile(p) {
        uint32_t total = 0;
        for (const Op& op : Ops()) cumulative.push_back(total += op.weight);
    }

    // Decides with 8 percent whether a special value is used. The list it leads to also has finite
    // numbers such as zero and 1e30.
    bool NonFinite() { return rng.Chance(8); }

    float SpecialFloat() {
        // Values at the edges of float arithmetic: both signs of NaN, infinity and zero, two
        // denormals, numbers near the largest float, and small ones whose squares leave the normal
        // range. 16777217 is 2^24 + 1, which a float cannot hold, so it is stored as 16777216.
        static const float specials[] = {NAN,   -NAN,   INFINITY, -INFINITY, 1e-40f,  -1e-45f, 0.0f,
                                         -0.0f, 1e-30f, 1e30f,    -3.4e38f,  3.4e38f, 1e-20f,  16777217.0f};
        return specials[rng.Below(sizeof specials / sizeof specials[0])];
    }
    // One draw in eight is special, one a whole number from -4 to 300 and one spread over a
    // million either way. The other five lie between -2 and 2, where most parameters have an
    // effect.
    float AnyFloat() {
        switch (rng.Below(8)) {
            case 0:
                return SpecialFloat();
            case 1:
                return static_cast<float>(rng.Range(-4, 300));
            case 2:
                return static_cast<float>(rng.Real(-1e6, 1e6));
            default:
                return static_cast<float>(rng.Real(-2.0, 2.0));
        }
    }
    // After the 8 percent of special values, four fifths of the rest lie between -1.5 and 1.5.
    // Under identity matrices the view volume reaches from -1 to 1, so such vertices fall on both
    // sides of its planes and clipping is exercised without losing most primitives.
    float CoordFloat() {
        if (NonFinite()) return SpecialFloat();
        switch (rng.Below(10)) {
            case 0:
                return static_cast<float>(rng.Real(-100.0, 100.0));
            case 1:
                return static_cast<float>(rng.Range(-2, 2));
            default:
                return static_cast<float>(rng.Real(-1.5, 1.5));
        }
    }
    // Nine draws in twelve are within 0 to 1. The others are a special value, something from -3 to
    // 3 that needs clamping, or exactly 1, which the uniform draw would hardly ever hit.
    float UnitFloat() {
        switch (rng.Below(12)) {
            case 0:
                return SpecialFloat();
            case 1:
                return static_cast<float>(rng.Real(-3.0, 3.0));
            case 2:
                return 1.0f;
            default:
                return static_cast<float>(rng.Real(0.0, 1.0));
        }
    }
    int32_t AnyInt() {
        // Limits of the 8, 16 and 32-bit integer types and their neighbours, where conversions and
        // range checks tend to change behaviour.
        static const int32_t specials[] = {0, 1, -1, INT_MAX, INT_MIN, 255, 256, 65535, 0x7FFF, -32768};
        switch (rng.Below(4)) {
            case 0:
                return specials[rng.Below(sizeof specials / sizeof specials[0])];
            case 1:
                return static_cast<int32_t>(rng.Next());
            default:
                return rng.Range(-4, 300);
        }
    }
    // In sixteenths: one negative, one huge, one zero and thirteen from 1 to 300, so usually a
    // valid size that is often larger than the 96 by 72 window. INT_MAX is there to make position
    // plus size overflow if it is added carelessly.
    int32_t SizeInt() {
        switch (rng.Below(16)) {
            case 0:
                return -rng.Range(1, 1000);
            case 1:
                return rng.Chance(50) ? INT_MAX : rng.Range(4096, 1 << 20);
            case 2:
                return 0;
            default:
                return rng.Range(1, 300);
        }
    }
    // Mostly from -64 to 300, so a rectangle starts just outside, inside or past a window. One
    // draw in sixteen is an extreme integer and another reaches 100000 either way; Allowed later
    // drops MoveWindow calls with such positions.
    int32_t WindowInt() {
        switch (rng.Below(16)) {
            case 0:
                return rng.Chance(50) ? INT_MIN : INT_MAX;
            case 1:
                return rng.Range(-100000, 100000);
            default:
                return rng.Range(-64, 300);
        }
    }
    uint32_t AnyEnum(const Enums* list) {
        const uint32_t roll = rng.Below(100);
        // Rolls 0 to 84 take a listed value, 85 to 94 a query name and 95 to 99 garbage. A list
        // with a single entry counts as no list, which is how NoEnums makes the glGet calls use
        // query names for every roll below 95.
        if (list && list->count > 1 && roll < 85) return list->values[rng.Below(list->count)];
        if (roll < 95) return QueryName();
        return rng.Chance(50) ? static_cast<uint32_t>(rng.Next()) : 0xFFFFFFFFu;
    }
    uint32_t QueryName() {
        const QueryRange& r = kQueryRanges[rng.Below(sizeof kQueryRanges / sizeof kQueryRanges[0])];
        return r.first + rng.Below(r.last - r.first + 1);
    }
    uint32_t BitsValue() {
        static const uint32_t bits[] = {
            GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT,  GL_ACCUM_BUFFER_BIT, GL_CURRENT_BIT,
            GL_ENABLE_BIT,       GL_POLYGON_BIT,      GL_POLYGON_STIPPLE_BIT, GL_LIGHTING_BIT,     GL_FOG_BIT,
            GL_VIEWPORT_BIT,     GL_TRANSFORM_BIT,    GL_SCISSOR_BIT,         GL_POINT_BIT,        GL_HINT_BIT};
        // Five percent are raw 32-bit masks, which set undefined bits as well.
        if (rng.Chance(5)) return static_cast<uint32_t>(rng.Next());
        if (rng.Chance(10)) return GL_ALL_ATTRIB_BITS;
        uint32_t mask = 0;
        // Combines one to three draws. The same bit may come up twice, so the mask can have fewer
        // bits than draws, but it is never empty.
        for (int i = rng.Range(1, 3); i > 0; --i) mask |= bits[rng.Below(sizeof bits / sizeof bits[0])];
        return mask;
    }
    // Five percent go to the window without a pixel format, to exercise the refusals. Under
    // MemoryDc 70 percent of the remainder, or 66.5 percent of all, take the memory DC; under the
    // other profiles it is not drawn at all. What is left splits 70 to 30 between the double- and
    // the single-buffered window.
    uint32_t Target() {
        if (rng.Chance(5)) return TargetNoFormat;
        if (profile == Profile::MemoryDc && rng.Chance(70)) return TargetMemory;
        return rng.Chance(70) ? TargetDouble : TargetSingle;
    }

    // One value of a scalar kind, as the words it takes.
    void Scalar(const Arg& a, K kind, uint32_t* words) {
        // Only the three double kinds leave the switch by break, with their value in d, and reach
        // the two-word copy at the end. Every other kind writes words[0] and returns, so a new
        // kind must follow one of these two ways.
        double d = 0;
        switch (kind) {
            case K::Enum:
                words[0] = AnyEnum(a.enums);
                return;
            case K::Float:
                words[0] = FloatBits(AnyFloat());
                return;
            case K::Coord:
                words[0] = FloatBits(CoordFloat());
                return;
            case K::Unit:
                words[0] = FloatBits(UnitFloat());
                return;
            case K::Angle:
                words[0] = FloatBits(NonFinite() ? SpecialFloat() : static_cast<float>(rng.Real(-1e4, 1e4)));
                return;
            case K::Double:
                // Drawn as a float and widened, so the special floats, NaN and infinity included,
                // reach the double entries as well.
                d = AnyFloat();
                break;
            case K::DCoord:
                d = CoordFloat();
                break;
            case K::DUnit:
                d = UnitFloat();
                break;
            case K::Int:
                words[0] = static_cast<uint32_t>(AnyInt());
                return;
            case K::Small:
                // Five percent are -1 to -8, the rest 0 to 16.
                words[0] = static_cast<uint32_t>(rng.Chance(5) ? -rng.Range(1, 8) : rng.Range(0, 16));
                return;
            case K::Stride:
                words[0] = static_cast<uint32_t>(rng.Chance(5) ? -rng.Range(1, 8) : 8 * rng.Range(0, 8));
                return;
            case K::Size:
                words[0] = static_cast<uint32_t>(SizeInt());
                return;
            case K::WindowX:
                words[0] = static_cast<uint32_t>(WindowInt());
                return;
            case K::Extent:
                words[0] = static_cast<uint32_t>(rng.Chance(10) ? rng.Range(0, 3000) : rng.Range(1, 400));
                // Nine in ten windows are 1 to 400 pixels on a side. The tenth goes up to 3000,
                // far past the 640 by 480 screen, and can also be 0.
                return;
            case K::Bool:
                // One in ten is from 2 to 255: not a proper boolean, but nonzero.
                words[0] = rng.Chance(90) ? rng.Below(2) : rng.Range(2, 255);
                return;
            case K::Bits:
                words[0] = BitsValue();
                return;
            case K::Byte:
                // Sign-extended to the full word, as a caller pushes a signed byte: 0xFF becomes
                // 0xFFFFFFFF, which also prints as -1.
                words[0] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(rng.Next())));
                return;
            case K::Ubyte:
                // Zero-extended, so the upper three bytes of the word are clear.
                words[0] = static_cast<uint8_t>(rng.Next());
                return;
            case K::Short:
                words[0] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(rng.Next())));
                return;
            case K::Ushort:
                words[0] = static_cast<uint16_t>(rng.Next());
                return;
            case K::Uint:
                // Half the values stay below 300, so that list, texture and name numbers repeat
                // and later calls can meet objects that earlier ones made. Fully random numbers
                // would almost never match.
                words[0] = rng.Chance(50) ? static_cast<uint32_t>(rng.Next()) : rng.Below(300);
                return;
            case K::Slot:
                words[0] = rng.Below(SlotCount);
                return;
            case K::Target:
                words[0] = Target();
                return;
            case K::Window:
                words[0] = rng.Below(WindowCount);
                return;
            // The kinds that point at a harness buffer get a zero here and draw no number; Run
            // replaces the zero with the buffer's address.
            default:
                words[0] = 0;
                return;
        }
        // Writes both words in memory order, which is also the order in which they lie on the
        // stack.
        std::memcpy(words, &d, 8);
    }

    // Draws a random value for each argument of the row. The composing functions then overwrite
    // single words where a sequence needs a fixed value, so a call uses up its draws either way.
    Call Make(uint16_t op) {
        Call c;
        c.op = op;
        uint32_t used = 0;
        for (const Arg& a : Ops()[op].args) {
            if (a.kind == K::Ptr) {
                c.arg[c.words] = used;  // where its elements start in data
                // used runs on across all pointer arguments of the call. For glRectdv, with two
                // pointers to two doubles each, the first starts at data word 0 and the second at
                // 4, and 8 words are filled.
                for (uint32_t i = 0; i < a.count; ++i, used += ElementWords(a.element))
                    Scalar(a, a.element, &c.data[used]);
            } else {
                Scalar(a, a.kind, &c.arg[c.words]);
            }
            // Serves as the write position during the loop and is the final word count after it,
            // so it may only move on once the argument is written.
            c.words += static_cast<uint8_t>(ArgWords(a));
        }
        return c;
    }
    // A name missing from the table ends the process in OpIndex, so a typing error in a composed
    // sequence shows at its first use.
    Call Make(const char* name) { return Make(OpIndex(name)); }

    bool Allowed(const Call& c);

    // The emulation's entries and what drives them, for its profile, by weight.
    uint16_t EmulationOp() {
        static const struct {
            const char* name;
            uint32_t weight;
        } rows[] = {
            {"primitive", 30},      {"tint-quad", 3},       {"projection", 4},       {"glBegin", 1},
            {"glEnd", 1},           {"glVertex2f", 1},      {"glVertex3f", 1},       {"glVertex3fv", 1},
            {"glTexCoord2f", 1},    {"glColor3f", 1},       {"glColor4f", 1},        {"glColor4fv", 1},
            {"glColor3ubv", 1},     {"glColor4ubv", 1},     {"glAlphaFunc", 1},      {"glBlendFunc", 1},
            {"glClear", 2},         {"glCullFace", 2},      {"glDepthFunc", 1},      {"glDepthMask", 1},
            {"glDepthRange", 1},    {"glEnable", 4},        {"glDisable", 3},        {"glPointSize", 2},
            {"glShadeModel", 1},    {"glViewport", 2},      {"glBindTexture", 2},    {"glDeleteTextures", 1},
            {"glTexEnvf", 1},       {"glTexParameterf", 1}, {"glTexImage2D", 1},     {"glTexSubImage2D", 1},
            {"glGetString", 1},     {"glGetFloatv", 1},     {"glMatrixMode", 2},     {"glLoadIdentity", 2},
            {"glLoadMatrixf", 1},   {"glFrustum", 1},       {"glOrtho", 1},          {"glRotatef", 1},
            {"glScalef", 1},        {"glTranslatef", 1},    {"glPushMatrix", 1},     {"glPopMatrix", 1},
            {"glPointParameterfEXT", 2}, {"glPointParameterfvEXT", 1}, {"SwapBuffers", 3}, {"MakeCurrent", 6},
            {"CreateContext", 4},   {"DeleteContext", 1}};
        // Built once, with each row repeated as often as its weight: "primitive" appears 30 times,
        // "glEnd" once. A uniform pick from the list is then a weighted pick of the operation.
        static const std::vector<uint16_t> ops = [] {
            std::vector<uint16_t> v;
            for (const auto& row : rows) v.insert(v.end(), row.weight, OpIndex(row.name));
            return v;
        }();
        return ops[rng.Below(static_cast<uint32_t>(ops.size()))];
    }

    // Hands out one call and generates more only when none are queued, so the calls of a composed
    // sequence come out together and in order.
    Call Next() {
        // Repeats because Allowed may reject everything that was just generated, for example a
        // single MoveWindow with a position out of range.
        while (queue.empty()) {
            // The roll lies below the total weight, so the search that follows always ends inside
            // the table. With sums of 400, 410, 410, a roll of 399 takes row 0 and 409 takes row
            // 1, while 410 passes over every zero-weight row.
            const uint32_t roll = rng.Below(cumulative.back());
            uint16_t op = 0;
            while (cumulative[op] <= roll) ++op;
            // For the emulation 85 percent of the picks are replaced by its own weighting. The
            // other 15 percent still come from the whole table, so entries it does not centre on
            // are called too.
            if (profile == Profile::GLemu && rng.Chance(85)) op = EmulationOp();
            if (Ops()[op].kind == OpKind::Compose) {
                Ops()[op].compose(*this, &queue);
            } else {
                queue.push_back(Make(op));
            }
            // Drop what the profile keeps out.
            std::vector<Call> kept;
            // Filters the whole queue, which holds only new calls since it was empty before.
            // Single calls are dropped from within a sequence and the rest keep their order.
            for (const Call& c : queue)
                if (Allowed(c)) kept.push_back(c);
            queue.swap(kept);
        }
        Call c = queue.front();
        queue.erase(queue.begin());
        return c;
    }
};

// --- Composed sequences ------------------------------------------------------------------------
// glBegin, vertices with their attributes, glEnd; sometimes a call not
// allowed between them, or no glEnd at all.
inline void ComposePrimitive(Generator& g, std::vector<Call>* out) {
    // The order counts: 70 percent of the primitives choose among the first two only, the other 30
    // percent among all eight.
    static const char* const vertexCalls[] = {"glVertex2f", "glVertex3f", "glVertex3fv", "glVertex4f",
                                              "glVertex2i", "glVertex3d", "glVertex4dv", "glVertex2s"};
    // glRectf is not allowed between glBegin and glEnd, so this list produces that error now and
    // then besides the ordinary attribute changes.
    static const char* const attributeCalls[] = {
        "glColor3f",    "glColor4f",  "glColor4ub",  "glColor3fv",  "glColor4i",    "glColor3d",
        "glNormal3f",   "glNormal3b", "glNormal3fv", "glEdgeFlag",  "glTexCoord2f", "glMaterialf",
        "glMaterialfv", "glIndexf",   "glColor4us",  "glColor3uiv", "glRectf"};
    Call begin = g.Make("glBegin");
    // Five percent ignore the list of modes, so the vertices that follow often arrive after a
    // glBegin that was refused.
    begin.arg[0] = g.rng.Chance(95) ? ModesValues[g.rng.Below(Modes.count)] : g.AnyEnum(nullptr);
    out->push_back(begin);
    // Chosen once per primitive: all its vertices use the same entry, with new coordinates for
    // each.
    const uint16_t vertexOp = OpIndex(vertexCalls[g.rng.Below(g.rng.Chance(70) ? 2 : 8)]);
    // Usually 1 to 12 vertices. One primitive in ten takes 0 to 64, which includes an empty one
    // and counts that do not divide evenly into triangles or quads.
    const int vertices = g.rng.Chance(10) ? g.rng.Range(0, 64) : g.rng.Range(1, 12);
    for (int i = 0; i < vertices; ++i) {
        if (g.rng.Chance(40))
            out->push_back(g.Make(attributeCalls[g.rng.Below(sizeof attributeCalls / sizeof attributeCalls[0])]));
        // Before each vertex there is a 2 percent chance of some other gl* call, picked evenly
        // over the table without regard to weight. The loop draws again until it has a Gl row,
        // since actions and composed sequences are not meant to be nested here; a second glBegin
        // or an early glEnd can come up.
        if (g.rng.Chance(2)) {
            Call any;
            do any = g.Make(static_cast<uint16_t>(g.rng.Below(static_cast<uint32_t>(Ops().size()))));
            while (Ops()[any.op].kind != OpKind::Gl);
            out->push_back(any);
        }
        out->push_back(g.Make(vertexOp));
    }
    // Four percent leave the primitive open, so the calls after it run as if between glBegin and
    // glEnd until something closes it.
    if (g.rng.Chance(96)) out->push_back(g.Make("glEnd"));
}

// The emulation's tint quad: four vertices from (10, 100) under a changed
// modelview with source-alpha blending; sometimes one condition missed.
inline void ComposeTintQuad(Generator& g, std::vector<Call>* out) {
    Call mode = g.Make("glMatrixMode");
    mode.arg[0] = GL_MODELVIEW;
    out->push_back(mode);
    out->push_back(g.Make("glLoadIdentity"));
    // One time in five the scale is left out and the matrix stays the identity, which is one way
    // the sequence misses its conditions.
    if (g.rng.Chance(80)) out->push_back(g.Make("glScalef"));
    Call enable = g.Make("glEnable");
    enable.arg[0] = GL_BLEND;
    out->push_back(enable);
    Call blend = g.Make("glBlendFunc");
    // GL_ONE as the destination factor is the missed condition here: still a valid blend, but not
    // the usual source-alpha one.
    blend.arg[0] = GL_SRC_ALPHA, blend.arg[1] = g.rng.Chance(80) ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE;
    out->push_back(blend);
    if (g.rng.Chance(50)) out->push_back(g.Make("glColor4f"));
    Call begin = g.Make("glBegin");
    begin.arg[0] = GL_QUADS;
    out->push_back(begin);
    Call first = g.Make("glVertex2f");
    first.arg[0] = FloatBits(10.0f), first.arg[1] = FloatBits(100.0f);
    out->push_back(first);
    // Four times in five three more vertices complete the quad. Otherwise 0 to 6 follow, for 1 to
    // 7 in all: too few, too many or by chance the right number.
    for (int i = g.rng.Chance(80) ? 3 : g.rng.Range(0, 6); i > 0; --i) out->push_back(g.Make("glVertex2f"));
    out->push_back(g.Make("glEnd"));
}

// A projection that keeps most vertices in view, or a random one.
inline void ComposeProjection(Generator& g, std::vector<Call>* out) {
    Call mode = g.Make("glMatrixMode");
    mode.arg[0] = g.rng.Chance(50) ? GL_PROJECTION : GL_MODELVIEW;
    out->push_back(mode);
    out->push_back(g.Make("glLoadIdentity"));
    // The other half of the time the sequence ends with the identity just loaded.
    if (g.rng.Chance(50)) {
        Call frustum = g.Make("glFrustum");
        // The far plane lies at least 0.5 behind the near one and both are positive, so the
        // frustum is always valid.
        const double n = g.rng.Real(0.1, 2.0), f = n + g.rng.Real(0.5, 50.0);
        const double view[6] = {-1, 1, -1, 1, n, f};
        // Six doubles fill the 12 argument words in the order left, right, bottom, top, near, far.
        std::memcpy(frustum.arg, view, sizeof view);
        out->push_back(frustum);
        Call back = g.Make("glTranslatef");
        // Moves the scene one unit beyond the near plane: with n = 1, a vertex at z = 0 ends up at
        // z = -2. Without it, vertices around the origin would lie in front of the near plane and
        // nearly all be clipped.
        back.arg[0] = FloatBits(0), back.arg[1] = FloatBits(0), back.arg[2] = FloatBits(static_cast<float>(-n - 1));
        out->push_back(back);
    }
}

// --- The harness -------------------------------------------------------------------------------
struct Harness {
    // The loaded front library; every entry below is looked up in it by name, so nothing here is
    // linked against it directly.
    HMODULE gl = nullptr;
// Makes one typed function pointer per exported wgl function, with the function's own name. All
// are null until Load has run.
#define RANDOM_CALLS_WGL_MEMBER(ret, name, params) name##Proc name = nullptr;
    OPENGL32_WGL_EXPORTS(RANDOM_CALLS_WGL_MEMBER)
#undef RANDOM_CALLS_WGL_MEMBER
    std::vector<const void*> procs;  // by op, the front library's gl* entry
    // Null marks a window that is not open, which lets Close run after an Open that stopped
    // halfway.
    HWND windows[WindowCount] = {};
    HDC dcs[TargetCount] = {};
    HBITMAP bitmap = nullptr;
    // Keeps the handle after a delete, so later calls can pass a stale one on purpose; alive tells
    // whether the slot's context was deleted by an action.
    HGLRC contexts[SlotCount] = {};
    bool alive[SlotCount] = {};
    // Every context made by the calls, in order of creation. Entries stay until Close, even for
    // contexts already deleted.
    std::vector<HGLRC> created;
    Profile profile = Profile::Chip;

    // Shared by all calls of a run and sized once in Load. They must not be resized afterwards,
    // since the driver may still hold pointers into them.
    std::vector<uint8_t> out, bulk, kept;
    std::vector<uint32_t> indices;

    // Must succeed before Open or Run. It also checks the operation table against the library, so
    // a mistaken row stops the run before any call is made.
    bool Load(std::string* why) {
        gl = LoadLibraryA("opengl32");
        if (!gl) return *why = "the front library did not load", false;
#define RANDOM_CALLS_WGL_LOAD(ret, name, params) name = reinterpret_cast<name##Proc>(GetProcAddress(gl, #name));
        OPENGL32_WGL_EXPORTS(RANDOM_CALLS_WGL_LOAD)
#undef RANDOM_CALLS_WGL_LOAD
        for (const Op& op : Ops()) {
            // Actions and composed rows push a null, so that procs has one element per row and can
            // be indexed by Call::op.
            const void* proc = nullptr;
            if (op.kind == OpKind::Gl) {
                proc = reinterpret_cast<const void*>(GetProcAddress(gl, op.name));
                // Extension entries are found through the current context.
                if (!proc && !IsExtensionEntry(op.name))
                    return *why = std::string("the front library lacks ") + op.name, false;
                // The entries remove their own arguments from the stack, so a wrong word count
                // would unbalance it. For glClearDepth the row gives one double, or 2 words, and
                // the entry must take 8 bytes; describing it as a float would give 4 and fail
                // here.
                if (EntryBytes(op.name) != 4u * WordsOf(op))
                    return *why = std::string("the table's arguments of ") + op.name + " do not fit the entry", false;
            }
            procs.push_back(proc);
        }
        out.assign(1 << 20, 0);
        bulk.resize(1 << 20);
        // A fixed seed of its own, so the buffer's contents are the same in every run and take
        // nothing from the call stream.
        Rng fill(1);
        for (size_t i = 0; i < bulk.size(); i += 4) {
            // Useful as vertex data as it stands. Read as bytes, shorts or pixels the same memory
            // is just varied bit patterns.
            const float f = static_cast<float>(fill.Real(-1.5, 1.5));
            std::memcpy(&bulk[i], &f, 4);
        }
        kept.assign(1 << 16, 0);
        indices.resize(1 << 14);
        // Stays within 0 to 15 and, since 7 and 16 have no common factor, visits all sixteen
        // values in each run of sixteen: 0, 7, 14, 5, 12 and so on. The small range keeps indexed
        // array elements well inside the bulk buffer.
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i * 7 % 16);
        return true;
    }

    // Windows and the memory DC; the formats are set once, as programs do.
    bool Open(std::string* why) {
        static const char* const names[WindowCount] = {"double", "single", "no-format", "cover"};
        for (uint32_t i = 0; i < WindowCount; ++i) {
            // Each window is shifted by 30 and 20 pixels from the one before, so they overlap. The
            // small fourth one starts at 130, 90 and lies across the lower right corner of the
            // first, which begins at 40, 30, so drawing meets covered areas from the start.
            windows[i] = CreateWindowExA(0, "RandomCalls", names[i], WS_VISIBLE, 40 + 30 * i, 30 + 20 * i,
                                         i == 3 ? 40 : InitialWidth, i == 3 ? 30 : InitialHeight, nullptr, nullptr,
                                         nullptr, nullptr);
            if (!windows[i]) return *why = "no window", false;
            if (i < TargetMemory) dcs[i] = GetDC(windows[i]);
        }
        for (uint32_t t : {TargetDouble, TargetSingle}) {
            // The two windows ask for different depths as well as different buffering, so contexts
            // made for them do not share one format.
            PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(16, t == TargetDouble ? 16 : 24);
            if (t == TargetSingle) want.dwFlags &= ~PFD_DOUBLEBUFFER;
            want.cStencilBits = 8;
            const int format = wglChoosePixelFormat(dcs[t], &want);
            if (!format || !wglSetPixelFormat(dcs[t], format, &want)) return *why = "no pixel format", false;
        }
        dcs[TargetMemory] = CreateCompatibleDC(nullptr);
        struct {
            BITMAPINFOHEADER header;
            DWORD masks[3];
        } info = {};
        info.header.biSize = sizeof info.header;
        info.header.biWidth = 80;
        // A negative height makes the bitmap top-down, with its first row in memory at the top.
        info.header.biHeight = -60;
        info.header.biPlanes = 1;
        info.header.biBitCount = 16;
        info.header.biCompression = BI_BITFIELDS;
        // With BI_BITFIELDS the three masks must follow the header directly, which the struct
        // above provides. They describe 5 bits of red, 6 of green and 5 of blue.
        info.masks[0] = 0xF800, info.masks[1] = 0x07E0, info.masks[2] = 0x001F;
        void* bits = nullptr;
        bitmap = CreateDIBSection(dcs[TargetMemory], reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                  nullptr, 0);
        if (!bitmap || !SelectObject(dcs[TargetMemory], bitmap)) return *why = "no memory DC bitmap", false;
        PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(16, 16);
        want.dwFlags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL;
        const int format = wglChoosePixelFormat(dcs[TargetMemory], &want);
        // A missing format is not an error here. The run goes on and calls on this target simply
        // meet a device context without one.
        if (format) wglSetPixelFormat(dcs[TargetMemory], format, &want);
        return true;
    }

    // Also called after a failed Open, so the handles are tested for null first. The wgl pointers
    // must be there, which means that Load has to have succeeded.
    void Close() {
        // A release is refused between glBegin and glEnd and in feedback or
        // selection mode, so a program ends those first.
        if (wglGetCurrentContext()) {
            typedef void(WINAPI * EndProc)();
            typedef GLint(WINAPI * RenderModeProc)(GLenum);
            // glEnd goes first, because the other two calls are themselves refused between glBegin
            // and glEnd. Where nothing is open, each of them only records a GL error.
            reinterpret_cast<EndProc>(procs[OpIndex("glEnd")])();
            reinterpret_cast<RenderModeProc>(procs[OpIndex("glRenderMode")])(GL_RENDER);
            reinterpret_cast<EndProc>(procs[OpIndex("glEndList")])();
        }
        // Releases before deleting, so that no context is current on this thread while the loop
        // below deletes them.
        wglMakeCurrent(nullptr, nullptr);
        // Every context made, also one a refused delete kept while its slot
        // took another.
        for (HGLRC context : created) wglDeleteContext(context);
        created.clear();
        for (bool& a : alive) a = false;
        for (uint32_t i = 0; i < WindowCount; ++i) {
            if (i < TargetMemory && dcs[i]) ReleaseDC(windows[i], dcs[i]);
            if (windows[i]) DestroyWindow(windows[i]);
            windows[i] = nullptr, dcs[i] = nullptr;
        }
        if (dcs[TargetMemory]) DeleteDC(dcs[TargetMemory]);
        if (bitmap) DeleteObject(bitmap);
        dcs[TargetMemory] = nullptr, bitmap = nullptr;
    }

    // The words as pushed: pointer arguments made real.
    int32_t Run(const Call& call, std::vector<std::vector<uint8_t>>* buffers) {
        const Op& op = Ops()[call.op];
        uint32_t words[MaxArgs];
        // Works on a copy, so addresses never get into the call itself and it stays printable and
        // repeatable.
        std::memcpy(words, call.arg, sizeof words);
        uint32_t w = 0;
        for (const Arg& a : op.args) {
            void* p = nullptr;
            switch (a.kind) {
                case K::Ptr: {
                    // Exactly the elements' bytes, so a read past them is reported.
                    const uint32_t bytes = ElementBytes(a.element);
                    // Each pointer argument gets its own block, kept by the caller until the next
                    // call. When the outer vector grows, the inner ones are moved and keep their
                    // storage, so addresses already taken for earlier arguments remain valid.
                    buffers->emplace_back(a.count * bytes);
                    uint8_t* dst = buffers->back().data();
                    // The source advances by words and the target by bytes: three Ubyte elements
                    // come from data words 0, 1 and 2 and land in bytes 0, 1 and 2. Copying the
                    // first bytes of a word yields its low part only on a little-endian machine.
                    for (uint32_t i = 0, d = call.arg[w]; i < a.count; ++i, d += ElementWords(a.element))
                        std::memcpy(dst + i * bytes, &call.data[d], bytes);
                    p = dst;
                    break;
                }
                case K::Out:
                    p = out.data();
                    break;
                case K::Bulk:
                    p = bulk.data();
                    break;
                case K::Array:
                    // Element numbers are drawn as Small and can be as low as -8. At a stride of
                    // 64 bytes that is 512 bytes before the pointer, which from the middle of the
                    // buffer is still inside it.
                    p = bulk.data() + bulk.size() / 2;
                    break;
                case K::Indices:
                    p = indices.data();
                    break;
                case K::Kept:
                    // Handed out for feedback and selection, where the driver writes during later
                    // calls. The memory therefore belongs to the harness and not to the single
                    // call.
                    p = kept.data();
                    break;
                default:
                    break;
            }
            // The entries take four-byte pointers, so the buffers' addresses must fit in 32 bits,
            // as they do in a 32-bit process.
            if (p) words[w] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
            w += ArgWords(a);
        }
        // Actions read their words from the unchanged call and use the harness handles. No entry
        // is called with pushed words here, so the stack result is 0.
        if (op.kind == OpKind::Action) {
            op.action(*this, call);
            return 0;
        }
        const void* proc = procs[call.op];
        // Looked up anew at each call and not stored, since the answer depends on the context that
        // is current at that moment.
        if (!proc) proc = reinterpret_cast<const void*>(wglGetProcAddress(op.name));
        if (!proc) return 0;  // an extension entry without a current context
        uint32_t eax = 0;
        // The result tells whether the entry removed the right number of argument bytes, 0 being
        // correct. The entry's own return value goes to eax and is dropped.
        return CallWithWords(proc, words, call.words, &eax);
    }

    // What a program does after binding a context on the software profile.
    void AfterBind() {
        if (profile != Profile::Software) return;
        typedef void(WINAPI * EnableProc)(GLenum);
        // Called directly and not as part of the stream, so neither call shows in the trace or the
        // ring. GL_COPY writes the incoming colour unchanged, so the logic op is switched on
        // without altering what is drawn.
        reinterpret_cast<EnableProc>(procs[OpIndex("glEnable")])(GL_COLOR_LOGIC_OP);
        reinterpret_cast<EnableProc>(procs[OpIndex("glLogicOp")])(GL_COPY);
    }
};

// --- Harness actions ---------------------------------------------------------------------------
inline void ActMoveWindow(Harness& h, const Call& c) {
    // The remainder keeps the window number in range for a call made or edited by hand as well;
    // the generator's own numbers are already small enough.
    MoveWindow(h.windows[c.arg[0] % WindowCount], static_cast<int32_t>(c.arg[1]), static_cast<int32_t>(c.arg[2]),
               static_cast<int32_t>(c.arg[3]), static_cast<int32_t>(c.arg[4]), TRUE);
    platform::PumpMessages();
}
inline void ActShowWindow(Harness& h, const Call& c) {
    // Only the lowest bit counts, so the odd boolean values from 2 to 255 still mean either shown
    // or hidden.
    platform::SetWindowVisible(h.windows[c.arg[0] % WindowCount], c.arg[1] & 1);
    platform::PumpMessages();
}
inline void ActRaiseWindow(Harness& h, const Call& c) {
    platform::SetWindowZOrder(h.windows[c.arg[0] % WindowCount], PLATFORM_HWND_TOP);
    platform::PumpMessages();
}
inline void ActCreateContext(Harness& h, const Call& c) {
    const uint32_t s = c.arg[0] % SlotCount;
    // Empties the slot before filling it again. Should the library refuse the delete, the old
    // handle is still in created and gets another try in Close.
    if (h.alive[s]) h.wglDeleteContext(h.contexts[s]);
    h.contexts[s] = h.wglCreateContext(h.dcs[c.arg[1] % TargetCount]);
    // Creation may fail, above all on the target without a pixel format. The slot then holds null
    // and counts as empty.
    h.alive[s] = h.contexts[s] != nullptr;
    if (h.alive[s]) h.created.push_back(h.contexts[s]);
}
inline void ActMakeCurrent(Harness& h, const Call& c) {
    // The slot may hold a context that has been deleted, and the target may not match the one it
    // was created for; both are wanted. AfterBind runs only after a successful bind of a real
    // handle.
    const uint32_t s = c.arg[0] % SlotCount;
    // A slot never filled binds null, which releases.
    if (h.wglMakeCurrent(h.dcs[c.arg[1] % TargetCount], h.contexts[s]) && h.contexts[s]) h.AfterBind();
}
inline void ActRelease(Harness& h, const Call& c) {
    // Releases in both ways a program can: with a device context and a null context, or with both
    // null.
    h.wglMakeCurrent(c.arg[0] & 1 ? h.dcs[c.arg[1] % TargetCount] : nullptr, nullptr);
}
// Deletes the slot's context, current or not; a slot deleted before passes
// its old handle again.
inline void ActDeleteContext(Harness& h, const Call& c) {
    const uint32_t s = c.arg[0] % SlotCount;
    // A slot that was never filled has nothing to delete. One deleted before goes on, because its
    // handle is kept.
    if (!h.contexts[s]) return;
    h.wglDeleteContext(h.contexts[s]);
    h.alive[s] = false;
}
// Swaps whichever target was drawn, whether or not a context is current on it.
inline void ActSwapBuffers(Harness& h, const Call& c) { h.wglSwapBuffers(h.dcs[c.arg[0] % TargetCount]); }
inline void ActShareLists(Harness& h, const Call& c) {
    // Both slots are drawn independently, so they may be the same one, hold null or hold a deleted
    // context.
    h.wglShareLists(h.contexts[c.arg[0] % SlotCount], h.contexts[c.arg[1] % SlotCount]);
}
inline void ActCopyContext(Harness& h, const Call& c) {
    // The third argument is an attribute mask drawn like the one for glPushAttrib.
    h.wglCopyContext(h.contexts[c.arg[0] % SlotCount], h.contexts[c.arg[1] % SlotCount], c.arg[2]);
}

// --- The table of operations -------------------------------------------------------------------
inline const std::vector<Op>& Ops() {
    // Built on first use and constant from then on, so references into it stay valid. The order of
    // the rows fixes the operation numbers and the weights steer the draw, so any edit gives old
    // seeds a different stream.
    static const std::vector<Op> ops = [] {
        // Short names for the commonest parameters, so a row reads like the entry's parameter
        // list. Each must match the size on the stack: f is one word, d is two.
        const Arg f = A(K::Float), c = A(K::Coord), u = A(K::Unit), d = A(K::Double), dc = A(K::DCoord),
                  du = A(K::DUnit), i = A(K::Int), s = A(K::Size), sm = A(K::Small), wx = A(K::WindowX), b = A(K::Bool),
                  out = A(K::Out), bulk = A(K::Bulk), array = A(K::Array), st = A(K::Stride), e = E(NoEnums);
        // Rows of weight 0 come up only by name. A name may appear twice with different
        // parameters, as glTexParameteri does: once with any integer and once with a listed value.
        std::vector<Op> t = {
            // Drawing: composed primitives and the raw begin/end misuse.
            Compose("primitive", 400, ComposePrimitive),
            Compose("projection", 10, ComposeProjection),
            // The emulation's own: chosen only by its profile.
            Compose("tint-quad", 0, ComposeTintQuad),
            Gl("glColor4fv", 0, {P(K::Unit, 4)}),
            Gl("glColor3ubv", 0, {P(K::Ubyte, 3)}),
            Gl("glColor4ubv", 0, {P(K::Ubyte, 4)}),
            Gl("glPointParameterfEXT", 0, {E(PointParams), f}),
            Gl("glPointParameterfvEXT", 0, {E(PointParams), P(K::Float, 3)}),
            Gl("glBegin", 6, {E(Modes)}),
            Gl("glEnd", 6),
            Gl("glVertex2f", 10, {c, c}),
            Gl("glVertex3f", 10, {c, c, c}),
            Gl("glVertex4f", 8, {c, c, c, c}),
            Gl("glVertex3fv", 4, {P(K::Coord, 3)}),
            Gl("glVertex4dv", 3, {P(K::DCoord, 4)}),
            Gl("glVertex3d", 3, {dc, dc, dc}),
            Gl("glVertex2i", 3, {A(K::Short), A(K::Short)}),
            Gl("glVertex2s", 2, {A(K::Short), A(K::Short)}),
            Gl("glVertex4i", 2, {i, i, i, i}),
            Gl("glRectf", 6, {c, c, c, c}),
            Gl("glRecti", 2, {sm, sm, sm, sm}),
            Gl("glRectdv", 2, {P(K::DCoord, 2), P(K::DCoord, 2)}),
            Gl("glRectsv", 1, {P(K::Short, 2), P(K::Short, 2)}),
            Gl("glRasterPos2f", 3, {c, c}),
            Gl("glRasterPos3fv", 2, {P(K::Coord, 3)}),
            Gl("glRasterPos4d", 2, {dc, dc, dc, dc}),
            Gl("glRasterPos2i", 1, {A(K::Short), A(K::Short)}),
            Gl("glRasterPos3s", 1, {A(K::Short), A(K::Short), A(K::Short)}),
            // Current attributes.
            Gl("glColor3f", 8, {u, u, u}),
            Gl("glColor4f", 8, {u, u, u, u}),
            Gl("glColor3fv", 3, {P(K::Unit, 3)}),
            Gl("glColor4ub", 4, {A(K::Ubyte), A(K::Ubyte), A(K::Ubyte), A(K::Ubyte)}),
            Gl("glColor3b", 2, {A(K::Byte), A(K::Byte), A(K::Byte)}),
            Gl("glColor4i", 3, {i, i, i, i}),
            Gl("glColor3d", 2, {du, du, du}),
            Gl("glColor4us", 2, {A(K::Ushort), A(K::Ushort), A(K::Ushort), A(K::Ushort)}),
            Gl("glColor3uiv", 2, {P(K::Uint, 3)}),
            Gl("glColor4sv", 2, {P(K::Short, 4)}),
            Gl("glNormal3f", 5, {u, u, u}),
            Gl("glNormal3b", 2, {A(K::Byte), A(K::Byte), A(K::Byte)}),
            Gl("glNormal3fv", 2, {P(K::Unit, 3)}),
            Gl("glNormal3i", 2, {i, i, i}),
            Gl("glNormal3d", 2, {du, du, du}),
            Gl("glEdgeFlag", 2, {b}),
            Gl("glEdgeFlagv", 1, {P(K::Bool, 1)}),
            Gl("glIndexf", 1, {f}),
            Gl("glIndexi", 1, {i}),
            Gl("glIndexubv", 1, {P(K::Ubyte, 1)}),
            Gl("glTexCoord2f", 2, {f, f}),
            Gl("glTexCoord4fv", 1, {P(K::Float, 4)}),
            Gl("glTexCoord1i", 1, {i}),
            Gl("glRasterPos3f", 2, {c, c, c}),
            Gl("glRasterPos4dv", 1, {P(K::DCoord, 4)}),
            // Enables.
            Gl("glEnable", 40, {E(Caps)}),
            Gl("glDisable", 30, {E(Caps)}),
            Gl("glIsEnabled", 4, {E(Caps)}),
            // Fragment state.
            Gl("glBlendFunc", 8, {E(BlendFactors), E(BlendFactors)}),
            Gl("glLogicOp", 6, {E(LogicOps)}),
            Gl("glAlphaFunc", 6, {E(Funcs), u}),
            Gl("glDepthFunc", 6, {E(Funcs)}),
            Gl("glDepthMask", 4, {b}),
            Gl("glDepthRange", 4, {du, du}),
            Gl("glStencilFunc", 6, {E(Funcs), i, A(K::Uint)}),
            Gl("glStencilOp", 6, {E(StencilOps), E(StencilOps), E(StencilOps)}),
            Gl("glStencilMask", 3, {A(K::Uint)}),
            Gl("glColorMask", 4, {b, b, b, b}),
            Gl("glIndexMask", 1, {A(K::Uint)}),
            Gl("glShadeModel", 6, {E(ShadeModels)}),
            Gl("glDrawBuffer", 6, {E(DrawBuffers)}),
            Gl("glReadBuffer", 2, {E(DrawBuffers)}),
            Gl("glHint", 4, {E(HintTargets), E(HintModes)}),
            // Fog.
            Gl("glFogi", 4, {E(FogParams), E(FogModes)}),
            Gl("glFogf", 6, {E(FogParams), f}),
            Gl("glFogfv", 4, {E(FogParams), P(K::Unit, 4)}),
            Gl("glFogiv", 2, {E(FogParams), P(K::Int, 4)}),
            // Lights and materials.
            Gl("glLightf", 6, {E(Lights), E(LightParams), f}),
            Gl("glLightfv", 8, {E(Lights), E(LightParams), P(K::Coord, 4)}),
            Gl("glLighti", 2, {E(Lights), E(LightParams), i}),
            Gl("glLightiv", 2, {E(Lights), E(LightParams), P(K::Int, 4)}),
            Gl("glLightModelf", 2, {E(LightModelParams), f}),
            Gl("glLightModelfv", 3, {E(LightModelParams), P(K::Unit, 4)}),
            Gl("glLightModeli", 2, {E(LightModelParams), i}),
            Gl("glLightModeliv", 2, {E(LightModelParams), P(K::Int, 4)}),
            Gl("glMaterialf", 4, {E(Faces), E(MaterialParams), f}),
            Gl("glMaterialfv", 6, {E(Faces), E(MaterialParams), P(K::Unit, 4)}),
            Gl("glMateriali", 2, {E(Faces), E(MaterialParams), i}),
            Gl("glMaterialiv", 2, {E(Faces), E(MaterialParams), P(K::Int, 4)}),
            Gl("glColorMaterial", 3, {E(Faces), E(ColorMaterialModes)}),
            // Polygons and points.
            Gl("glCullFace", 4, {E(Faces)}),
            Gl("glFrontFace", 4, {E(Windings)}),
            Gl("glPolygonMode", 6, {E(Faces), E(PolygonModes)}),
            Gl("glPolygonOffset", 5, {f, f}),
            // The unpack state may skip rows and pixels: a buffer that holds
            // any small layout.
            Gl("glPolygonStipple", 3, {bulk}),
            Gl("glPointSize", 6, {f}),
            Gl("glLineWidth", 2, {f}),
            Gl("glLineStipple", 1, {i, A(K::Ushort)}),
            // Matrices.
            Gl("glMatrixMode", 6, {E(MatrixModes)}),
            Gl("glLoadIdentity", 6),
            Gl("glPushMatrix", 5),
            Gl("glPopMatrix", 5),
            Gl("glLoadMatrixf", 3, {P(K::Coord, 16)}),
            Gl("glLoadMatrixd", 2, {P(K::DCoord, 16)}),
            Gl("glMultMatrixf", 3, {P(K::Coord, 16)}),
            Gl("glMultMatrixd", 1, {P(K::DCoord, 16)}),
            Gl("glRotatef", 6, {A(K::Angle), c, c, c}),
            Gl("glRotated", 2, {dc, dc, dc, dc}),
            Gl("glScalef", 4, {c, c, c}),
            Gl("glScaled", 1, {dc, dc, dc}),
            Gl("glTranslatef", 4, {c, c, c}),
            Gl("glTranslated", 1, {dc, dc, dc}),
            Gl("glOrtho", 4, {dc, dc, dc, dc, dc, dc}),
            Gl("glFrustum", 4, {dc, dc, dc, dc, dc, dc}),
            Gl("glClipPlane", 3, {E(ClipPlanes), P(K::DCoord, 4)}),
            Gl("glViewport", 6, {wx, wx, s, s}),
            Gl("glScissor", 6, {wx, wx, s, s}),
            // Texture coordinate generation.
            Gl("glTexGeni", 2, {E(TexGenCoords), E(TexGenParams), E(TexGenModes)}),
            Gl("glTexGenfv", 2, {E(TexGenCoords), E(TexGenParams), P(K::Coord, 4)}),
            Gl("glTexGend", 1, {E(TexGenCoords), E(TexGenParams), d}),
            Gl("glTexGenf", 1, {E(TexGenCoords), E(TexGenParams), f}),
            Gl("glTexGeniv", 1, {E(TexGenCoords), E(TexGenParams), P(K::Int, 4)}),
            Gl("glTexGendv", 1, {E(TexGenCoords), E(TexGenParams), P(K::DCoord, 4)}),
            // Clears and frame ends.
            Gl("glClear", 12, {A(K::Bits)}),
            Gl("glClearColor", 4, {u, u, u, u}),
            Gl("glClearDepth", 3, {du}),
            Gl("glClearStencil", 2, {i}),
            Gl("glClearIndex", 1, {f}),
            Gl("glClearAccum", 1, {u, u, u, u}),
            Gl("glFinish", 4),
            Gl("glFlush", 4),
            Gl("glPushAttrib", 5, {A(K::Bits)}),
            Gl("glPopAttrib", 5),
            Gl("glPushClientAttrib", 1, {A(K::Bits)}),
            Gl("glPopClientAttrib", 1),
            // Queries: every name, into a buffer large enough for any.
            Gl("glGetError", 6),
            Gl("glGetIntegerv", 8, {e, out}),
            Gl("glGetFloatv", 8, {e, out}),
            Gl("glGetDoublev", 6, {e, out}),
            Gl("glGetBooleanv", 6, {e, out}),
            Gl("glGetLightfv", 2, {E(Lights), E(LightParams), out}),
            Gl("glGetLightiv", 2, {E(Lights), E(LightParams), out}),
            Gl("glGetMaterialfv", 2, {E(Faces), E(MaterialParams), out}),
            Gl("glGetMaterialiv", 2, {E(Faces), E(MaterialParams), out}),
            Gl("glGetClipPlane", 1, {E(ClipPlanes), out}),
            Gl("glGetPolygonStipple", 1, {out}),
            Gl("glGetString", 2, {E(Strings)}),
            Gl("glGetTexGenfv", 1, {E(TexGenCoords), E(TexGenParams), out}),
            Gl("glGetTexEnviv", 1, {A(K::Enum), E(TexEnvParams), out}),
            Gl("glGetPointerv", 1, {E(Pointers), out}),
            Gl("glGetMapfv", 1, {E(MapTargets), E(MapQueries), out}),
            Gl("glGetMapdv", 1, {E(MapTargets), E(MapQueries), out}),
            Gl("glGetMapiv", 1, {E(MapTargets), E(MapQueries), out}),
            Gl("glGetPixelMapfv", 1, {E(PixelMaps), out}),
            Gl("glGetPixelMapuiv", 1, {E(PixelMaps), out}),
            Gl("glGetPixelMapusv", 1, {E(PixelMaps), out}),
            Gl("glGetTexParameteriv", 1, {E(TexTargets), E(TexParams), out}),
            Gl("glGetTexLevelParameteriv", 1, {E(TexTargets), sm, E(TexLevelParams), out}),
            // Entries not built yet: null procedures or no-ops today.
            Gl("glLineWidth", 1, {f}),
            // Display lists: compiling in either mode, then calling.
            Gl("glGenLists", 1, {s}),
            Gl("glNewList", 3, {A(K::Uint), E(ListModes)}),
            Gl("glEndList", 4),
            Gl("glCallList", 3, {A(K::Uint)}),
            Gl("glDeleteLists", 1, {A(K::Uint), s}),
            Gl("glCallLists", 2, {sm, E(ListTypes), A(K::Indices)}),
            Gl("glListBase", 1, {A(K::Uint)}),
            Gl("glIsList", 1, {A(K::Uint)}),
            Gl("glEnableClientState", 2, {E(ClientArrays)}),
            Gl("glDisableClientState", 2, {E(ClientArrays)}),
            Gl("glVertexPointer", 2, {sm, E(ArrayTypes), st, array}),
            Gl("glColorPointer", 1, {sm, E(ArrayTypes), st, array}),
            Gl("glNormalPointer", 1, {E(ArrayTypes), st, array}),
            Gl("glIndexPointer", 1, {E(ArrayTypes), st, array}),
            Gl("glTexCoordPointer", 1, {sm, E(ArrayTypes), st, array}),
            Gl("glEdgeFlagPointer", 1, {st, array}),
            Gl("glInterleavedArrays", 1, {E(InterleavedFormats), st, array}),
            Gl("glDrawArrays", 2, {E(Modes), sm, sm}),
            Gl("glDrawElements", 2, {E(Modes), sm, E(IndexTypes), A(K::Indices)}),
            Gl("glArrayElement", 2, {sm}),
            Gl("glGenTextures", 1, {sm, out}),
            Gl("glDeleteTextures", 1, {sm, A(K::Indices)}),
            Gl("glBindTexture", 1, {E(TexTargets), A(K::Uint)}),
            Gl("glIsTexture", 1, {A(K::Uint)}),
            Gl("glTexParameteri", 1, {E(TexTargets), E(TexParams), i}),
            Gl("glTexParameterfv", 1, {E(TexTargets), E(TexParams), P(K::Unit, 4)}),
            Gl("glTexEnvi", 1, {A(K::Enum), E(TexEnvParams), i}),
            Gl("glTexParameterf", 1, {E(TexTargets), E(TexParams), f}),
            Gl("glTexParameteri", 1, {E(TexTargets), E(TexParams), E(TexParamValues)}),
            Gl("glTexParameteriv", 1, {E(TexTargets), E(TexParams), P(K::Int, 4)}),
            Gl("glTexEnvf", 1, {E(TexEnvTargets), E(TexEnvParams), f}),
            Gl("glTexEnvfv", 1, {E(TexEnvTargets), E(TexEnvParams), P(K::Unit, 4)}),
            Gl("glTexEnviv", 1, {E(TexEnvTargets), E(TexEnvParams), P(K::Int, 4)}),
            Gl("glGetTexEnvfv", 1, {E(TexEnvTargets), E(TexEnvParams), out}),
            Gl("glGetTexGeniv", 1, {E(TexGenCoords), E(TexGenParams), out}),
            Gl("glGetTexGendv", 1, {E(TexGenCoords), E(TexGenParams), out}),
            Gl("glGetTexParameterfv", 1, {E(TexTargets), E(TexParams), out}),
            Gl("glGetTexLevelParameterfv", 1, {E(TexTargets), sm, E(TexLevelParams), out}),
            Gl("glGetTexImage", 1, {E(TexTargets), sm, E(PixelFormats), E(PixelTypes), out}),
            Gl("glColorTableEXT", 1, {E(TableTargets), E(TableFormats), sm, E(PixelFormats), E(PixelTypes), bulk}),
            Gl("glColorSubTableEXT", 1, {E(TableTargets), sm, sm, E(PixelFormats), E(PixelTypes), bulk}),
            Gl("glCopyColorTableEXT", 1, {E(TableTargets), E(TableFormats), wx, wx, sm}),
            Gl("glGetColorTableEXT", 1, {E(TableTargets), E(PixelFormats), E(PixelTypes), out}),
            Gl("glGetColorTableParameterivEXT", 1, {E(TableTargets), E(TableParams), out}),
            Gl("glGetColorTableParameterfvEXT", 1, {E(TableTargets), E(TableParams), out}),
            Gl("glTexImage2D", 1,
               {E(TexTargets), sm, E(InternalFormats), sm, sm, sm, E(PixelFormats), E(PixelTypes), bulk}),
            Gl("glTexSubImage2D", 1, {E(TexTargets), sm, sm, sm, sm, sm, E(PixelFormats), E(PixelTypes), bulk}),
            Gl("glCopyTexImage2D", 1, {E(TexTargets), sm, E(InternalFormats), i, i, sm, sm, sm}),
            Gl("glTexImage1D", 1, {E(TexTargets), sm, E(InternalFormats), sm, sm, E(PixelFormats), E(PixelTypes), bulk}),
            Gl("glTexSubImage1D", 1, {E(TexTargets), sm, sm, sm, E(PixelFormats), E(PixelTypes), bulk}),
            Gl("glCopyTexImage1D", 1, {E(TexTargets), sm, E(InternalFormats), i, i, sm, sm}),
            Gl("glCopyTexSubImage1D", 1, {E(TexTargets), sm, sm, i, i, sm}),
            Gl("glCopyTexSubImage2D", 1, {E(TexTargets), sm, sm, sm, i, i, sm, sm}),
            Gl("glPrioritizeTextures", 1, {sm, A(K::Indices), bulk}),
            Gl("glAreTexturesResident", 1, {sm, A(K::Indices), out}),
            Gl("glPixelStorei", 1, {E(PixelStores), sm}),
            Gl("glPixelStoref", 1, {E(PixelStores), f}),
            Gl("glPixelTransferf", 1, {E(PixelTransfers), f}),
            Gl("glPixelTransferi", 1, {E(PixelTransfers), sm}),
            Gl("glPixelZoom", 1, {f, f}),
            Gl("glPixelMapfv", 1, {E(PixelMaps), sm, bulk}),
            Gl("glPixelMapuiv", 1, {E(PixelMaps), sm, bulk}),
            Gl("glPixelMapusv", 1, {E(PixelMaps), sm, bulk}),
            Gl("glReadPixels", 1, {wx, wx, sm, sm, E(PixelFormats), E(PixelTypes), out}),
            Gl("glDrawPixels", 1, {sm, sm, E(PixelFormats), E(PixelTypes), bulk}),
            Gl("glCopyPixels", 1, {wx, wx, sm, sm, E(CopyTypes)}),
            Gl("glBitmap", 1, {sm, sm, f, f, f, f, bulk}),
            Gl("glAccum", 1, {E(AccumOps), f}),
            Gl("glMap1f", 1, {E(MapTargets), f, f, sm, sm, bulk}),
            Gl("glMap1d", 1, {E(MapTargets), d, d, sm, sm, bulk}),
            Gl("glMap2f", 1, {E(MapTargets), f, f, sm, sm, f, f, sm, sm, bulk}),
            Gl("glMap2d", 1, {E(MapTargets), d, d, sm, sm, d, d, sm, sm, bulk}),
            Gl("glMapGrid1f", 1, {sm, f, f}),
            Gl("glMapGrid1d", 1, {sm, d, d}),
            Gl("glMapGrid2f", 1, {sm, f, f, sm, f, f}),
            Gl("glMapGrid2d", 1, {sm, d, d, sm, d, d}),
            Gl("glEvalCoord1f", 1, {f}),
            Gl("glEvalCoord1d", 1, {d}),
            Gl("glEvalCoord1fv", 1, {P(K::Float, 1)}),
            Gl("glEvalCoord1dv", 1, {P(K::Double, 1)}),
            Gl("glEvalCoord2f", 1, {f, f}),
            Gl("glEvalCoord2d", 1, {d, d}),
            Gl("glEvalCoord2fv", 1, {P(K::Float, 2)}),
            Gl("glEvalCoord2dv", 1, {P(K::Double, 2)}),
            Gl("glEvalMesh1", 1, {E(MeshModes), sm, sm}),
            Gl("glEvalMesh2", 1, {E(MeshModes), sm, sm, sm, sm}),
            Gl("glEvalPoint1", 1, {sm}),
            Gl("glEvalPoint2", 1, {sm, sm}),
            Gl("glFeedbackBuffer", 2, {sm, E(FeedbackTypes), A(K::Kept)}),
            Gl("glSelectBuffer", 2, {sm, A(K::Kept)}),
            Gl("glRenderMode", 3, {E(RenderModes)}),
            Gl("glInitNames", 1),
            Gl("glPushName", 1, {A(K::Uint)}),
            Gl("glPopName", 1),
            Gl("glLoadName", 1, {A(K::Uint)}),
            Gl("glPassThrough", 1, {f}),
            // Windows and contexts.
            Action("MoveWindow", 12, {A(K::Window), wx, wx, A(K::Extent), A(K::Extent)}, ActMoveWindow),
            Action("ShowWindow", 3, {A(K::Window), b}, ActShowWindow),
            Action("RaiseWindow", 3, {A(K::Window)}, ActRaiseWindow),
            Action("CreateContext", 4, {A(K::Slot), A(K::Target)}, ActCreateContext),
            Action("MakeCurrent", 12, {A(K::Slot), A(K::Target)}, ActMakeCurrent),
            Action("Release", 3, {b, A(K::Target)}, ActRelease),
            Action("DeleteContext", 3, {A(K::Slot)}, ActDeleteContext),
            Action("SwapBuffers", 10, {A(K::Target)}, ActSwapBuffers),
            Action("ShareLists", 1, {A(K::Slot), A(K::Slot)}, ActShareLists),
            Action("CopyContext", 1, {A(K::Slot), A(K::Slot), A(K::Bits)}, ActCopyContext),
        };
        return t;
    }();
    return ops;
}

// Returns the first row with the name, so for a repeated name the composed sequences and the
// emulation's list use the earlier description.
inline uint16_t OpIndex(const char* name) {
    const std::vector<Op>& ops = Ops();
    for (uint16_t i = 0; i < ops.size(); ++i)
        if (!std::strcmp(ops[i].name, name)) return i;
    // An unknown name is a mistake in the harness and not a test result, so there is no error
    // value to check.
    std::fprintf(stderr, "random-calls: no operation %s\n", name);
    std::abort();
}

// What the profile keeps out of the stream.
inline bool Generator::Allowed(const Call& c) {
    const std::string name = Ops()[c.op].name;
    // Disabling the logic op would let the software profile fall back to the chip's path and lose
    // its purpose.
    if (profile == Profile::Software && name == "glDisable" && c.arg[0] == GL_COLOR_LOGIC_OP) return false;
    if (name == "MoveWindow") {
        // Positions come from WindowInt, which at times gives INT_MIN or values near 100000; those
        // calls are dropped. An extent of 3000 passes, so windows larger than the screen are still
        // tested.
        const int32_t x = static_cast<int32_t>(c.arg[1]), y = static_cast<int32_t>(c.arg[2]);
        const int32_t w = static_cast<int32_t>(c.arg[3]), h = static_cast<int32_t>(c.arg[4]);
        // Sizes the platform can hold at all.
        if (w < 0 || h < 0 || w > 4096 || h > 4096 || x < -4096 || y < -4096 || x > 4096 || y > 4096) return false;
    }
    return true;
}

// --- Printing ----------------------------------------------------------------------------------
inline std::string FormatScalar(K kind, const uint32_t* w) {
    // Wide enough for the longest output below, which is a double with 17 digits, sign and
    // exponent.
    char text[64];
    switch (kind) {
        case K::Float:
        case K::Coord:
        case K::Unit:
        case K::Angle:
            // Nine significant digits identify a float exactly, and 17 do so for a double, so a
            // printed call can be typed back without loss.
            std::snprintf(text, sizeof text, "%.9g", BitsFloat(w[0]));
            break;
        case K::Double:
        case K::DCoord:
        case K::DUnit: {
            double d;
            std::memcpy(&d, w, 8);
            std::snprintf(text, sizeof text, "%.17g", d);
            break;
        }
        case K::Enum:
        case K::Bits:
            // In hexadecimal, as the GL headers write enumerants and masks.
            std::snprintf(text, sizeof text, "0x%X", w[0]);
            break;
        case K::Uint:
        case K::Ubyte:
        case K::Ushort:
            std::snprintf(text, sizeof text, "%u", w[0]);
            break;
        // Signed integers, and also the slot, target, window and boolean numbers.
        default:
            std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(w[0]));
            break;
    }
    return text;
}

// Renders a call the way it would be written in source, for example glClear(0x4000). Elements
// behind a pointer appear in braces, and harness buffers by name, since their addresses differ
// from run to run and would make equal traces look different.
inline std::string Format(const Call& call) {
    const Op& op = Ops()[call.op];
    std::string s = std::string(op.name) + "(";
    uint32_t w = 0;
    for (size_t a = 0; a < op.args.size(); ++a) {
        const Arg& arg = op.args[a];
        if (a) s += ", ";
        switch (arg.kind) {
            case K::Ptr:
                s += "{";
                // call.arg[w] is the index of the first element in data, the same convention that
                // Make writes and Run reads.
                for (uint32_t i = 0, d = call.arg[w]; i < arg.count; ++i, d += ElementWords(arg.element))
                    s += (i ? ", " : "") + FormatScalar(arg.element, &call.data[d]);
                s += "}";
                break;
            case K::Out:
                s += "out";
                break;
            case K::Bulk:
                s += "bulk";
                break;
            case K::Array:
                s += "array";
                break;
            case K::Indices:
                s += "indices";
                break;
            case K::Kept:
                s += "kept";
                break;
            default:
                s += FormatScalar(arg.kind, &call.arg[w]);
                break;
        }
        w += ArgWords(arg);
    }
    return s + ")";
}

// --- Running -----------------------------------------------------------------------------------
struct Options {
    // Together with the profile, all that is needed to repeat a generated stream.
    uint64_t seed = 1;
    Profile profile = Profile::Chip;
    // An upper limit: the run ends earlier if the source has no more calls.
    uint64_t calls = 10000;
    bool trace = false;  // print every call before it runs
    // Bounds for the sanitizer build on a shared machine: software points on
    // a chip context map the aperture per point, some 6 ms each in the model.
    double callSeconds = 30.0;      // the longest one call may take
    // Catches a general slowdown in which no single call is slow enough to be noticed.
    double thousandSeconds = 90.0;  // the longest 1,000 calls may take
    bool exitOnFailure = false;     // _exit with the failure's code instead of returning (for cut-down runs)
    double reportSeconds = 0;       // when set, print every call that takes longer
    int callSleeps = 50;            // the most Sleep calls one call may make
};

// With exitOnFailure these are also the exit codes of the process, so a cut-down run can be
// checked for the same kind of failure as the full one. Changing a number changes that interface.
enum Failure : int {
    FailNone = 0,
    FailSetup = 2,
    FailProtocol = 10,
    FailSlow = 11,
    FailLeak = 12,
    FailHang = 13,
    FailStack = 14,
    FailCrash = 15,
};

struct Outcome {
    int failure = FailNone;
    // For a leak, which belongs to no single call, this is the configured number of calls.
    uint64_t index = 0;  // of the call that failed
    std::string message;
};

// What the failure reports show: the run and its last calls.
struct Recorder {
    // Points at the caller's options without copying them, so they must live as long as a report
    // may still be printed.
    const Options* options = nullptr;
    // Atomic, like the two members after it, because the watchdog thread reads them while the
    // calls run.
    std::atomic<uint64_t> index{0};
    // Start of the current call in nanoseconds of the steady clock, which does not jump when the
    // system time is set.
    std::atomic<int64_t> started{0};
    std::atomic<bool> running{false};
    enum : uint32_t { RingSize = 48 };
    // Call i is stored at i % RingSize, so a new call overwrites the one made 48 calls earlier.
    Call ring[RingSize];

    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Print(const char* what) const {
        const uint64_t at = index.load();
        std::fprintf(stderr, "\nrandom-calls: %s at call %llu of seed %llu (profile %s)\n", what,
                     static_cast<unsigned long long>(at), static_cast<unsigned long long>(options->seed),
                     ProfileName(options->profile));
        // Calls are counted from 0, so a replay must make at + 1 of them to include the one that
        // failed.
        std::fprintf(stderr, "random-calls: replay with: random-calls --profile %s --seed %llu --calls %llu --trace\n",
                     ProfileName(options->profile), static_cast<unsigned long long>(options->seed),
                     static_cast<unsigned long long>(at + 1));
        // At call 100 this gives 101 - 48 = 53, and calls 53 to 100 are printed. At call 10 it
        // gives 0, since the ring is not yet full.
        const uint64_t first = at + 1 > RingSize ? at + 1 - RingSize : 0;
        for (uint64_t i = first; i <= at; ++i)
            std::fprintf(stderr, "  %8llu %s\n", static_cast<unsigned long long>(i),
                         Format(ring[i % RingSize]).c_str());
        // The process may end right after this, so nothing may be left in a buffer.
        std::fflush(stderr);
    }
};

// A single instance for the program, since a signal handler or death callback receives no pointer
// through which to find the run.
inline Recorder& TheRecorder() {
    static Recorder r;
    return r;
}

inline void OnDeath() {
    // Quiet unless calls are being made: before the run starts and after it ends, the ring and the
    // index say nothing about the crash.
    if (TheRecorder().running) TheRecorder().Print("the process is dying");
}

#if !defined(RANDOM_CALLS_SANITIZED)
inline void OnSignal(int sig) {
    OnDeath();
    // Restores the default action and raises the signal again, so the process still dies of it and
    // whoever started the program sees the true cause.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
#endif

inline void InstallDeathReport() {
#if defined(RANDOM_CALLS_SANITIZED)
    __sanitizer_set_death_callback(OnDeath);
#else
    // SIGABRT is in the list, so the abort in OpIndex during a run is reported with the last calls
    // too.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, OnSignal);
#endif
}

// Runs the calls source gives, checking after each; the run's windows and
// contexts are gone at the end, and so must be every block they took.
inline Outcome RunCalls(const Options& options, const std::function<bool(Call*)>& source) {
    // In order: settings the driver reads on loading, the library, a warm-up context, the baseline
    // counts, the windows, the calls and the teardown, then the counts again. Moving a step can
    // hide a leak or invent one.
    Outcome outcome;
    Recorder& rec = TheRecorder();
    rec.options = &options;
    rec.index = 0;
    InstallDeathReport();

    // The run's cache directory goes when the run ends, however it ends.
    struct CacheDir {
        std::string path;
        ~CacheDir() {
            std::error_code ignored;
            // An empty path means that no directory was made, and then nothing is removed. Errors
            // are swallowed, as a destructor has no way to report them.
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    } cacheDir;
    Harness h;
    h.profile = options.profile;
    if (options.profile == Profile::GLemu) {
        // Read when the driver loads: the processor must allow the emulation.
        platform::SetCpuidEdx((1u << 14) | (1u << 23) | (1u << 25) | (1u << 26));
        // Has to be written before h.Load, since the driver takes its mode from here when it
        // loads.
        platform::RegistrySetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "ICDMode", "1");
        platform::RegistrySetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "WV", "OFF");
        // Textures compressed and kept in cache files of a directory of the run's own.
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Fenwick", "AutoQarn", 1);
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Fenwick", "QarnDiskCache", 1);
        // A writable array and not a string constant, because mkdtemp puts the generated name in
        // place of the X characters.
        char cacheHome[] = "/tmp/random-calls-cache-XXXXXX";
        if (mkdtemp(cacheHome)) {
            setenv("XDG_CACHE_HOME", cacheHome, 1);
            cacheDir.path = cacheHome;
        }
    }
    std::string why;
    // The display mode comes first, and if it fails Load is not tried, so an empty reason
    // afterwards means the mode was the cause.
    if (!platform::SetDisplayMode(ScreenWidth, ScreenHeight, 16) || !h.Load(&why)) {
        outcome.failure = FailSetup;
        outcome.message = why.empty() ? "no display mode" : why;
        return outcome;
    }
    // A first context made and dropped, so what the driver keeps for the
    // process is there before the count.
    {
        HWND w =
            CreateWindowExA(0, "RandomCalls", "warm", WS_VISIBLE, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
        HDC dc = GetDC(w);
        PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(16, 16);
        const int format = h.wglChoosePixelFormat(dc, &want);
        // The steps of this warm-up are not reported when they fail; Open goes through the same
        // steps next and names what is missing.
        if (format) h.wglSetPixelFormat(dc, format, &want);
        HGLRC context = h.wglCreateContext(dc);
        if (context && h.wglMakeCurrent(dc, context)) {
            // One swap, so that whatever presenting sets up for the process is also in place
            // before the counts are taken.
            h.wglSwapBuffers(dc);
            h.wglMakeCurrent(nullptr, nullptr);
        }
        if (context) h.wglDeleteContext(context);
        ReleaseDC(w, dc);
        DestroyWindow(w);
    }
    // Without this test a run under the wrong driver would go on and count as a test of the
    // emulation.
    if (options.profile == Profile::GLemu && !platform::CoravelLastDevice()) {
        outcome.failure = FailSetup;
        outcome.message = "the mode word did not select the emulation: no Coravel device was opened";
        return outcome;
    }
    // Taken after the warm-up and before Open: what the driver keeps for the process is in the
    // baseline, and everything the windows, contexts and calls take is not.
    const int blocks = platform::LiveGlobalBlocks();
    const int surfaces = platform::LiveDirectDrawSurfaces();
    if (!h.Open(&why)) {
        outcome.failure = FailSetup;
        outcome.message = why;
        // Gives back the windows that were opened before the step that failed.
        h.Close();
        return outcome;
    }

    std::atomic<bool> stop{false};
    // Set before running. In the other order the watchdog could compare against zero or an earlier
    // run's time and report a hang at once.
    rec.started = Recorder::Now();
    rec.running = true;
    std::thread watchdog([&] {
        while (!stop) {
            // Checks twenty times a second, so a hang is noticed at most about 50 ms late and a
            // normal end waits about that long for the thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (rec.running && Recorder::Now() - rec.started.load() > options.callSeconds * 1e9) {
                rec.Print("a call took too long (a hang)");
                // Leaves without unwinding: the thread that makes the calls is stuck, so it cannot
                // be joined or cleaned up after.
                if (options.exitOnFailure) _exit(FailHang);
                std::abort();
            }
        }
    });

    // Reports and records but does not stop the loop, so each use inside it is followed by a
    // break. The printed call number comes from the recorder; index goes only into the outcome.
    auto fail = [&](int code, uint64_t index, const std::string& message) {
        rec.Print(message.c_str());
        outcome.failure = code;
        outcome.index = index;
        outcome.message = message;
        if (options.exitOnFailure) _exit(code);
    };

    // Sleeps per call: a call that keeps retrying is a stall even when it ends.
    static std::atomic<int> sleeps{0};
    // The lambda captures nothing, so it can serve as a plain function pointer; that is why the
    // counter is static.
    platform::SetSleepHook([](DWORD) { ++sleeps; });
    // A baseline, so errors counted before this run are not blamed on its first call.
    uint32_t errors = platform::ChipProtocolErrors();
    int64_t thousandStart = Recorder::Now();
    std::vector<std::vector<uint8_t>> buffers;
    Call call;
    // The limit is tested first, so no call is taken from the source beyond it.
    for (uint64_t i = 0; i < options.calls && source(&call); ++i) {
        // Stored before the call runs, so that a report made during a crash or hang includes the
        // call responsible.
        rec.ring[i % Recorder::RingSize] = call;
        rec.index = i;
        rec.started = Recorder::Now();
        if (options.trace) std::fprintf(stderr, "%8llu %s\n", static_cast<unsigned long long>(i), Format(call).c_str());
        // Frees the blocks behind the previous call's pointers. A driver that kept such a pointer
        // would now read freed memory, which the sanitizer build reports.
        buffers.clear();
        const int32_t stack = h.Run(call, &buffers);
        if (options.reportSeconds > 0 && Recorder::Now() - rec.started.load() > options.reportSeconds * 1e9)
            std::fprintf(stderr, "slow: %8llu %.3f s, %d sleeps: %s\n", static_cast<unsigned long long>(i),
                         (Recorder::Now() - rec.started.load()) / 1e9, sleeps.load(), Format(call).c_str());
        // Reads and clears the counter in one step, so each call is judged by its own sleeps
        // alone.
        if (sleeps.exchange(0) > options.callSleeps) {
            fail(FailSlow, i, "a call slept too often (a stall)");
            break;
        }
        if (stack != 0) {
            fail(FailStack, i, "an entry removed the wrong number of argument bytes");
            break;
        }
        // Any change in the count is a failure, and checking after every call ties it to the call
        // that was running.
        if (platform::ChipProtocolErrors() != errors) {
            fail(FailProtocol, i, "the chip found a protocol error");
            break;
        }
        // True after call 999, 1999 and so on, so each full thousand is timed on its own and a
        // shorter rest is not judged.
        if (i % 1000 == 999) {
            const int64_t now = Recorder::Now();
            if (now - thousandStart > options.thousandSeconds * 1e9) {
                fail(FailSlow, i, "1,000 calls took too long");
                break;
            }
            thousandStart = now;
        }
    }
    // The teardown runs under the watchdog too, as one more call.
    if (!outcome.failure) {
        // Restarts the clock, so the teardown gets the full time limit instead of what the last
        // call left of it.
        rec.started = Recorder::Now();
        h.Close();
        platform::PumpMessages();
    }
    // Cleared before the thread is told to stop, so from here on neither the watchdog nor a death
    // report blames a call.
    rec.running = false;
    stop = true;
    watchdog.join();
    platform::SetSleepHook(nullptr);
    // After a failure the teardown was skipped, so the counts below would show leftovers that are
    // no leak.
    if (outcome.failure) return outcome;
    // Compares for equality, so a count that fell below the baseline fails as well: something of
    // the process was then freed that should have stayed.
    if (platform::LiveGlobalBlocks() != blocks || platform::LiveDirectDrawSurfaces() != surfaces) {
        char text[160];
        std::snprintf(text, sizeof text, "leak: %d global blocks and %d surfaces left, %d and %d before",
                      platform::LiveGlobalBlocks(), platform::LiveDirectDrawSurfaces(), blocks, surfaces);
        fail(FailLeak, options.calls, text);
    }
    return outcome;
}

// The generated stream of a seed.
inline Outcome RunSeed(const Options& options) {
    // Lives on this frame and is captured by reference, which holds because RunCalls returns only
    // after its last use of the source. The source never ends by itself, so options.calls sets the
    // length.
    Generator g(options.seed, options.profile);
    return RunCalls(options, [&](Call* c) {
        *c = g.Next();
        return true;
    });
}

}  // namespace random_calls
