// The compile entries and executors that do more than store and forward
// their arguments: primitives, enables, clip planes, maps, arrays of data
// and images.
#include "context/gl_error.h"
#include "context/state_entry.h"
#include "dlist/display_list.h"
#include "dlist/list_entries.h"
#include "dlist/list_executors.h"
#include "geometry/evaluators.h"
#include "include/gl_enums.h"
#include "raster/feedback_select.h"
#include "texture/client_images.h"
#include "texture/pixel_span.h"

// Records GL calls whose arguments need checking, copying or packing, and replays them. A compile
// entry writes a payload into a new op and hands it to AppendListOp; the matching executor reads
// the same layout back, makes the call and returns the address just past the payload, so that the
// run can go on from there. Both sides have to agree on offsets and rounding, which the head
// structs and shared size helpers keep in one place. Client memory is copied while recording, so
// the executors read the list's own bytes. Some bad arguments become error ops, while others are
// raised at once.
#define PONTREL_LIST_WEAK __attribute__((weak))

// The bodies the texture-image executors hand tight images to.
PONTREL_LIST_WEAK void TexImage1DPacked(GLContext* gc, GLenum target, GLint level, GLint internalformat, GLsizei width,
                                        GLint border, GLenum format, GLenum type, const void* pixels);
// A weak function has a null address when no definition is linked in, so the code below tests its
// name before calling it.
PONTREL_LIST_WEAK void TexImage2DPacked(GLContext* gc, GLenum target, GLint level, GLint internalformat, GLsizei width,
                                        GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels);
PONTREL_LIST_WEAK void TexSubImage1DPacked(GLContext* gc, GLenum target, GLint level, GLint xoffset, GLsizei width,
                                           GLenum format, GLenum type, const void* pixels);
PONTREL_LIST_WEAK void TexSubImage2DPacked(GLContext* gc, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                           GLsizei width, GLsizei height, GLenum format, GLenum type,
                                           const void* pixels);
// Without a definition, CompileColorTableEXT takes the arguments as free of error at this stage
// and goes on to its own width check and the format check in RecordImage.
PONTREL_LIST_WEAK GLenum CheckColorTableArgs(GLContext* gc, GLenum target, GLenum internalformat, GLsizei width,
                                             GLenum format, GLenum type);
PONTREL_LIST_WEAK GLenum CheckColorSubTableArgs(GLContext* gc, GLenum target, GLsizei start, GLsizei count,
                                                GLenum format, GLenum type);

// Reads nothing and leaves the position where it was, which suits an op with an empty payload.
const uint8_t* ExecNothing(const uint8_t* payload) { return payload; }

// --- Primitives ------------------------------------------------------------------

namespace {

// Begin opcodes by GL mode.
constexpr uint16_t BeginOpcodes[10] = {
    OpBeginPoints, OpBeginLines,     OpBeginLineLoop, OpBeginLineStrip, OpBeginTriangles,
    OpBeginTriangleStrip, OpBeginTriangleFan, OpBeginQuads, OpBeginQuadStrip, OpBeginPolygon,
};

}  // namespace

// The mode is a parameter and not part of the payload: CompileBegin records an empty op with one
// opcode per mode, so the position does not move.
const uint8_t* ExecBeginMode(const uint8_t* p, GLenum mode) {
    DispatchEntry<void(STDCALL*)(GLenum)>(SlotBegin)(mode);
    return p;
}

// Each primitive gets a record that counts its vertices for the cache.
extern "C" void STDCALL CompileBegin(GLenum mode) {
    GLContext* gc = CurrentContext();
    // The mode indexes BeginOpcodes further down, so it must not pass GL_POLYGON, which is 9. A
    // larger one becomes an error op and gets no primitive record.
    if (mode > GL_POLYGON) return RecordInvalidEnum(gc);
    ListState& l = gc->Lists;
    auto* prim = static_cast<PrimitiveRecord*>(l.ListAllocProc(gc, sizeof(PrimitiveRecord)));
    if (!prim) return SetGLError(GL_OUT_OF_MEMORY);
    *prim = PrimitiveRecord{};
    // GL_TRIANGLES, for example, is 4 and is kept as 14.
    prim->batchMode = mode + 10;
    ListBuild& build = l.ListBuild;
    // CurrentPrimitive is the tail of the chain while the list compiles; null means that this is
    // the first primitive.
    if (build.CurrentPrimitive)
        build.CurrentPrimitive->next = prim;
    else
        build.FirstPrimitive = prim;
    build.CurrentPrimitive = prim;
    // Set before the op is recorded, so the append hook already sees the list as inside a
    // primitive.
    build.ListContentFlags |= ContentInBegin;
    // GL_QUADS, for example, is 7 and picks OpBeginQuads; the opcode in turn picks the executor
    // from the table.
    const uint16_t opcode = BeginOpcodes[mode];
    RecordEmptyOp(gc, opcode, DispatchExecTable1000[HighIndex(opcode)]);
}

const uint8_t* ExecEnd(const uint8_t* p) {
    DispatchEntry<void(STDCALL*)()>(SlotEnd)();
    return p;
}

// The flag is cleared after the op is appended, so the append hook still sees it set for the end
// op itself.
extern "C" void STDCALL CompileEnd() {
    GLContext* gc = CurrentContext();
    RecordEmptyOp(gc, OpEnd, ExecEnd);
    gc->Lists.ListBuild.ListContentFlags &= ~ContentInBegin;
}

// --- Enables ---------------------------------------------------------------------

namespace {

// Relies on the client-array caps being consecutive, from GL_VERTEX_ARRAY, 0x8074, to
// GL_EDGE_FLAG_ARRAY, 0x8079, with both ends included.
bool IsClientArrayCap(GLenum cap) { return cap >= GL_VERTEX_ARRAY && cap <= GL_EDGE_FLAG_ARRAY; }

// The cap is stored unchecked, so an unknown value travels to the Enable or Disable slot when the
// op runs. Op and executor have to be passed as a matching pair.
template <uint16_t Op>
void RecordCap(GLenum cap, ListExecutor executor) {
    GLContext* gc = CurrentContext();
    ListOp* op = NewOp(gc, Op, 4, false);
    if (!op) return;
    StorePayload<GLenum>(OpPayload(op), cap);
    AppendListOp(gc, op, executor);
}

}  // namespace

// The step of 4 has to equal the payload size that RecordCap asks for.
const uint8_t* ExecEnable(const uint8_t* p) {
    DispatchEntry<void(STDCALL*)(GLenum)>(SlotEnable)(LoadPayload<GLenum>(p));
    return p + 4;
}
const uint8_t* ExecDisable(const uint8_t* p) {
    DispatchEntry<void(STDCALL*)(GLenum)>(SlotDisable)(LoadPayload<GLenum>(p));
    return p + 4;
}

// The client-array caps are client state: they act at once.
extern "C" void STDCALL CompileEnable(GLenum cap) {
    if (IsClientArrayCap(cap)) return glEnableClientState(cap);
    RecordCap<OpEnable>(cap, ExecEnable);
}
extern "C" void STDCALL CompileDisable(GLenum cap) {
    if (IsClientArrayCap(cap)) return glDisableClientState(cap);
    RecordCap<OpDisable>(cap, ExecDisable);
}

// --- Clip planes -----------------------------------------------------------------

// The four equation doubles, then the plane.
const uint8_t* ExecClipPlane(const uint8_t* p) {
    // The slot gets a pointer straight into the list, so the payload has to start on an 8-byte
    // boundary for the doubles. That is also why the equation comes ahead of the 4-byte plane.
    DispatchEntry<void(STDCALL*)(GLenum, const GLdouble*)>(SlotClipPlane)(LoadPayload<GLenum>(p + 32),
                                                                          reinterpret_cast<const GLdouble*>(p));
    return p + 40;
}

extern "C" void STDCALL CompileClipPlane(GLenum plane, const GLdouble* equation) {
    GLContext* gc = CurrentContext();
    // The equation takes 32 bytes and the plane 4, which makes 36; the size is rounded up to 40, a
    // multiple of 8, and ExecClipPlane steps by the same 40.
    ListOp* op = NewOp(gc, OpClipPlane, 40, true);
    if (!op) return;
    std::memcpy(OpPayload(op), equation, 32);
    StorePayload<GLenum>(OpPayload(op) + 32, plane);
    AppendListOp(gc, op, ExecClipPlane);
}

// --- Evaluator maps --------------------------------------------------------------

namespace {

// Map payloads: target, the bounds as floats, the orders, then the control
// values packed without gaps.
struct Map1Head {
    GLenum target;
    GLfloat u1, u2;
    // Within 1 and MaxEvalOrder by the time it is stored. ExecMap1 works out the payload length
    // from it and the target, so no length is kept.
    GLint order;
};
struct Map2Head {
    GLenum target;
    GLfloat u1, u2;
    GLint uorder;
    GLfloat v1, v2;
    // Together with uorder it fixes the number of control values; v runs fastest in the packed
    // order.
    GLint vorder;
};

// Refusing orders below 1 also keeps the size computations that follow from seeing zero or
// negative counts.
bool OrderFits(const GLContext* gc, GLint order) { return order >= 1 && order <= gc->Constants.MaxEvalOrder; }

// Serves the float and the double entry. Both store floats, so one executor, ExecMap1, can replay
// either opcode.
template <typename T>
void RecordMap1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points) {
    GLContext* gc = CurrentContext();
    const int32_t k = MapComponentCount(target);
    // A negative count marks a target that is not accepted. It has to be caught before k is
    // compared with the stride or used in a size.
    if (k < 0) return RecordInvalidEnum(gc);
    // The stride counts values of T, not bytes, and must span a whole point: with k = 3 a stride
    // of 2 is refused and 3 is accepted. Equal bounds are refused because mapping a coordinate
    // into the interval divides by its length.
    if (!OrderFits(gc, order) || stride < k || u1 == u2) return RecordInvalidValue(gc);
    // With k = 3 and order 4 there are 12 floats, so the payload is 16 + 48 = 64 bytes whatever
    // the client's stride was.
    const uint32_t values = static_cast<uint32_t>(Map1FloatCount(k, order));
    ListOp* op = NewOp(gc, std::is_same_v<T, double> ? OpMap1d : OpMap1f, sizeof(Map1Head) + 4ull * values, false);
    if (!op) return;
    const Map1Head head = {target, static_cast<GLfloat>(u1), static_cast<GLfloat>(u2), order};
    std::memcpy(OpPayload(op), &head, sizeof head);
    auto* out = reinterpret_cast<float*>(OpPayload(op) + sizeof head);
    if constexpr (std::is_same_v<T, double>)
        CopyMap1PointsD(k, order, stride, points, out);
    else
        CopyMap1Points(k, order, stride, points, out);
    AppendListOp(gc, op, ExecMap1);
}

// The two-dimensional counterpart of RecordMap1: the same checks are made for both directions
// before any size is computed, and doubles are again narrowed to floats for a shared executor.
template <typename T>
void RecordMap2(GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2, GLint vstride, GLint vorder,
                const T* points) {
    GLContext* gc = CurrentContext();
    const int32_t k = MapComponentCount(target);
    if (k < 0) return RecordInvalidEnum(gc);
    if (!OrderFits(gc, vorder) || vstride < k || u1 == u2 || ustride < k || !OrderFits(gc, uorder) || v1 == v2)
        return RecordInvalidValue(gc);
    // With k = 3, uorder 2 and vorder 4 there are 24 floats, which after the 28-byte head makes a
    // payload of 28 + 96 = 124 bytes.
    const uint32_t values = static_cast<uint32_t>(Map2FloatCount(k, uorder, vorder));
    ListOp* op = NewOp(gc, std::is_same_v<T, double> ? OpMap2d : OpMap2f, sizeof(Map2Head) + 4ull * values, false);
    if (!op) return;
    const Map2Head head = {target, static_cast<GLfloat>(u1), static_cast<GLfloat>(u2), uorder,
                           static_cast<GLfloat>(v1), static_cast<GLfloat>(v2), vorder};
    std::memcpy(OpPayload(op), &head, sizeof head);
    auto* out = reinterpret_cast<float*>(OpPayload(op) + sizeof head);
    if constexpr (std::is_same_v<T, double>)
        CopyMap2PointsD(k, uorder, vorder, ustride, vstride, points, out);
    else
        CopyMap2Points(k, uorder, vorder, ustride, vstride, points, out);
    AppendListOp(gc, op, ExecMap2);
}

}  // namespace

// The packed points lie k floats apart, so k is passed as the stride instead of the client's own.
// RecordMap1 has already refused targets with a negative k.
const uint8_t* ExecMap1(const uint8_t* p) {
    const auto head = LoadPayload<Map1Head>(p);
    const int32_t k = MapComponentCount(head.target);
    const auto* values = reinterpret_cast<const GLfloat*>(p + sizeof head);
    // In compile-and-execute mode AppendListOp has pointed DispatchPtr at the immediate block, so
    // this call does not record the map a second time.
    reinterpret_cast<void(STDCALL*)(GLenum, GLfloat, GLfloat, GLint, GLint, const GLfloat*)>(
        CurrentContext()->DispatchPtr->Slots[SlotMap1f])(head.target, head.u1, head.u2, k, head.order, values);
    return p + sizeof head + 4u * static_cast<uint32_t>(Map1FloatCount(k, head.order));
}

const uint8_t* ExecMap2(const uint8_t* p) {
    const auto head = LoadPayload<Map2Head>(p);
    const int32_t k = MapComponentCount(head.target);
    const auto* values = reinterpret_cast<const GLfloat*>(p + sizeof head);
    // Neighbours in v are k floats apart and neighbours in u a whole row of vorder points apart:
    // with k = 3 and vorder 4 the strides are 12 for u and 3 for v.
    reinterpret_cast<void(STDCALL*)(GLenum, GLfloat, GLfloat, GLint, GLint, GLfloat, GLfloat, GLint, GLint,
                                    const GLfloat*)>(CurrentContext()->DispatchPtr->Slots[SlotMap2f])(
        head.target, head.u1, head.u2, k * head.vorder, head.uorder, head.v1, head.v2, k, head.vorder, values);
    return p + sizeof head + 4u * static_cast<uint32_t>(Map2FloatCount(k, head.uorder, head.vorder));
}

extern "C" void STDCALL CompileMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order,
                                     const GLfloat* points) {
    RecordMap1(target, u1, u2, stride, order, points);
}
extern "C" void STDCALL CompileMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order,
                                     const GLdouble* points) {
    RecordMap1(target, u1, u2, stride, order, points);
}
extern "C" void STDCALL CompileMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1,
                                     GLfloat v2, GLint vstride, GLint vorder, const GLfloat* points) {
    RecordMap2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
extern "C" void STDCALL CompileMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder,
                                     GLdouble v1, GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points) {
    RecordMap2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}

// --- Arrays of data --------------------------------------------------------------

namespace {

// map, mapsize, then the values.
template <typename T>
uint64_t PixelMapPayload(GLsizei mapsize) {
    // The values are padded to a multiple of 4 so that the next op stays aligned: 5 GLushorts take
    // 10 bytes, rounded to 12, for a payload of 20. The product is formed in 64 bits so that a
    // large mapsize cannot wrap.
    return 8 + ((uint64_t{static_cast<uint32_t>(mapsize)} * sizeof(T) + 3) & ~uint64_t{3});
}

// T must be the type the map was recorded with, because it decides both how the values are read
// and where the payload ends.
template <typename T, uint32_t Slot>
const uint8_t* ExecPixelMap(const uint8_t* p) {
    const GLsizei mapsize = LoadPayload<GLsizei>(p + 4);
    DispatchEntry<void(STDCALL*)(GLenum, GLsizei, const T*)>(Slot)(LoadPayload<GLenum>(p), mapsize,
                                                                 reinterpret_cast<const T*>(p + 8));
    return p + PixelMapPayload<T>(mapsize);
}

template <typename T>
void RecordPixelMap(uint16_t opcode, ListExecutor executor, GLenum map, GLsizei mapsize, const T* values) {
    GLContext* gc = CurrentContext();
    // Has to precede PixelMapPayload, whose cast to unsigned would turn -1 into more than four
    // billion values.
    if (mapsize < 0) return RecordInvalidValue(gc);
    ListOp* op = NewOp(gc, opcode, PixelMapPayload<T>(mapsize), false);
    if (!op) return;
    StorePayload<GLenum>(OpPayload(op), map);
    StorePayload<GLsizei>(OpPayload(op) + 4, mapsize);
    // With mapsize 0 the client pointer is not read and may be null. The op is recorded all the
    // same, and the slot gets its call with a size of 0.
    if (mapsize > 0) std::memcpy(OpPayload(op) + 8, values, static_cast<size_t>(mapsize) * sizeof(T));
    AppendListOp(gc, op, executor);
}

}  // namespace

const uint8_t* ExecPixelMapfv(const uint8_t* p) { return ExecPixelMap<GLfloat, SlotPixelMapfv>(p); }
const uint8_t* ExecPixelMapuiv(const uint8_t* p) { return ExecPixelMap<GLuint, SlotPixelMapuiv>(p); }
const uint8_t* ExecPixelMapusv(const uint8_t* p) { return ExecPixelMap<GLushort, SlotPixelMapusv>(p); }

extern "C" void STDCALL CompilePixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values) {
    RecordPixelMap(OpPixelMapfv, ExecPixelMapfv, map, mapsize, values);
}
extern "C" void STDCALL CompilePixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values) {
    RecordPixelMap(OpPixelMapuiv, ExecPixelMapuiv, map, mapsize, values);
}
extern "C" void STDCALL CompilePixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values) {
    RecordPixelMap(OpPixelMapusv, ExecPixelMapusv, map, mapsize, values);
}

// n, the n names, the n priorities.
const uint8_t* ExecPrioritizeTextures(const uint8_t* p) {
    const GLsizei n = LoadPayload<GLsizei>(p);
    const auto* names = reinterpret_cast<const GLuint*>(p + 4);
    // The priorities start right after the last name: with n = 3 the names are at offset 4, the
    // priorities at 16, and the payload ends at 28.
    DispatchEntry<void(STDCALL*)(GLsizei, const GLuint*, const GLclampf*)>(SlotPrioritizeTextures)(
        n, names, reinterpret_cast<const GLclampf*>(names + n));
    return p + 4 + 8u * static_cast<uint32_t>(n);
}

extern "C" void STDCALL CompilePrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities) {
    GLContext* gc = CurrentContext();
    // A negative n must not reach the unsigned casts below, which would make it a huge count.
    if (n < 0) return RecordInvalidValue(gc);
    ListOp* op = NewOp(gc, OpPrioritizeTextures, 4 + 8ull * static_cast<uint32_t>(n), false);
    if (!op) return;
    StorePayload<GLsizei>(OpPayload(op), n);
    // With n = 0 neither array is read, and the payload is just the 4-byte count.
    if (n > 0) {
        std::memcpy(OpPayload(op) + 4, textures, 4u * static_cast<uint32_t>(n));
        std::memcpy(OpPayload(op) + 4 + 4u * static_cast<uint32_t>(n), priorities, 4u * static_cast<uint32_t>(n));
    }
    AppendListOp(gc, op, ExecPrioritizeTextures);
}

// --- Images ----------------------------------------------------------------------

namespace {

// Bytes of a tight image, in 64 bits so no size wraps.
uint64_t TightImageBytes(GLsizei width, GLsizei height, GLenum format, GLenum type) {
    return static_cast<uint64_t>(ImageSize(width, height, format, type));
}

// Rounds up to a multiple of 4: 5 becomes 8, while 8 stays 8.
uint64_t Round4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// Stencil and depth formats are accepted for glDrawPixels alone; for bitmaps of texture or table
// data they count as unknown formats.
bool IsImageFormat(GLenum format, bool drawPixels) {
    switch (format) {
    case GL_STENCIL_INDEX:
    case GL_DEPTH_COMPONENT: return drawPixels;
    case GL_COLOR_INDEX:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_RGB:
    case GL_RGBA:
    case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA:
    case GL_ABGR_EXT:
    case GL_BGR_EXT:
    case GL_BGRA_EXT: return true;
    default: return false;
    }
}

// 0, an error to record, or GL_INVALID_OPERATION to raise at once.
GLenum CheckImageFormatType(GLenum format, GLenum type, bool drawPixels) {
    // The format is judged first, so an unknown one gives GL_INVALID_ENUM whatever the type is.
    if (!IsImageFormat(format, drawPixels)) return GL_INVALID_ENUM;
    // Bitmap data are single-bit indices, so they pair with the two index formats.
    // GL_STENCIL_INDEX gets this far just for glDrawPixels.
    if (type == GL_BITMAP) return format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX ? 0u : GLenum{GL_INVALID_ENUM};
    return PixelTypeFormatError(format, type);
}

// Reads the client image through the unpack state into a tight image, zeroed
// first so an image that cannot be read leaves no stale bytes in the list.
void PackClientImage(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels,
                     uint8_t* out, uint64_t bytes) {
    if (bytes == 0) return;
    std::memset(out, 0, static_cast<size_t>(bytes));
    // A null client pointer leaves a zeroed image of full size, so the layout of the op does not
    // depend on the pointer.
    if (!pixels) return;
    PackImageFromClient2D(gc, width, height, format, type, pixels, out);
}

// The immediate entry with the unpack state of a tight image.
struct TightUnpack {
    // While a list runs, the context's unpack state describes the client's own memory and not the
    // packed bytes in the list. It is therefore set aside for the life of this object, and the
    // destructor puts the saved copy back; the context has to outlive the object.
    GLContext* gc;
    PixelStoreAttribs saved;
    explicit TightUnpack(GLContext* c) : gc(c), saved(c->Attrib.Pixel.Unpack) {
        gc->Attrib.Pixel.Unpack = PixelStoreAttribs{0, 0, 0, 0, 0, 1};
    }
    ~TightUnpack() { gc->Attrib.Pixel.Unpack = saved; }
};

// An image op: its numbers, the rounded image size, then the image.
template <typename Head>
ListOp* NewImageOp(GLContext* gc, uint16_t opcode, const Head& head, uint64_t imageBytes) {
    // With a 24-byte head and an image of 5 bytes, the payload is 24 + 4 + 8 = 36 bytes.
    ListOp* op = NewOp(gc, opcode, sizeof(Head) + 4 + Round4(imageBytes), false);
    if (!op) return nullptr;
    std::memcpy(OpPayload(op), &head, sizeof head);
    // Storing the rounded size, not the exact one, lets PastImage step over the image and its
    // padding without looking at the format.
    StorePayload<uint32_t>(OpPayload(op) + sizeof head, static_cast<uint32_t>(Round4(imageBytes)));
    return op;
}

// Head must be the type the op was made with, since its size sets the offset of the image.
template <typename Head>
uint8_t* ImageOf(ListOp* op) {
    return OpPayload(op) + sizeof(Head) + 4;
}

// Reads the size word that NewImageOp stored behind the head. An empty image has size 0, and the
// result is then the address just behind that word.
template <typename Head>
const uint8_t* PastImage(const uint8_t* p) {
    return p + sizeof(Head) + 4 + LoadPayload<uint32_t>(p + sizeof(Head));
}

struct BitmapHead {
    // ExecBitmap hands the start of the payload to RenderBitmapProc as a BitmapRecord, so the
    // order and types of these fields must stay in step with that struct.
    GLsizei width, height;
    GLfloat xorig, yorig, xmove, ymove;
};
struct DrawPixelsHead {
    GLsizei width, height;
    GLenum format, type;
};
struct TexImage1DHead {
    GLenum target;
    GLint level, internalformat;
    GLsizei width;
    GLint border;
    GLenum format, type;
};
struct TexImage2DHead {
    GLenum target;
    GLint level, internalformat;
    GLsizei width, height;
    GLint border;
    GLenum format, type;
};
struct TexSubImage1DHead {
    GLenum target;
    GLint level, xoffset;
    GLsizei width;
    GLenum format, type;
};
struct TexSubImage2DHead {
    GLenum target;
    GLint level, xoffset, yoffset;
    GLsizei width, height;
    GLenum format, type;
};
struct ColorTableHead {
    GLenum target, internalformat;
    GLsizei width;
    GLenum format, type;
};
struct ColorSubTableHead {
    GLenum target;
    GLsizei start, count;
    GLenum format, type;
};

// The flush comes before the state check. When the result is false the callers skip the drawing
// but still return the position past the image, so the rest of the list runs.
bool EnterImageExecutor(GLContext* gc) {
    gc->Procs.FlushProc(gc);
    return RefuseInBeginOrValidate(gc);
}

// The shared tail of the image entries: the format and type check, the op,
// the image read through the unpack state.
template <typename Head>
void RecordImage(GLContext* gc, uint16_t opcode, const Head& head, GLsizei width, GLsizei height, const void* pixels,
                 ListExecutor executor) {
    // The opcode decides whether depth and stencil formats are allowed.
    const GLenum error = CheckImageFormatType(head.format, head.type, opcode == OpDrawPixels);
    // This error is raised now and leaves nothing in the list, whereas the others are passed to
    // RecordError and become ops.
    if (error == GL_INVALID_OPERATION) return SetGLError(error);
    if (error) return RecordError(gc, error);
    const uint64_t bytes = TightImageBytes(width, height, head.format, head.type);
    ListOp* op = NewImageOp(gc, opcode, head, bytes);
    if (!op) return;
    // The image has to be in place before AppendListOp, which may run the op straight away.
    PackClientImage(gc, width, height, head.format, head.type, pixels, ImageOf<Head>(op), bytes);
    AppendListOp(gc, op, executor);
}

}  // namespace

const uint8_t* ExecBitmap(const uint8_t* p) {
    GLContext* gc = CurrentContext();
    const uint32_t size = LoadPayload<uint32_t>(p + sizeof(BitmapHead));
    // An empty image is passed as null, but the call is still made, because glBitmap moves the
    // raster position even when there is nothing to draw.
    if (EnterImageExecutor(gc) && gc->Procs.RenderBitmapProc)
        gc->Procs.RenderBitmapProc(gc, reinterpret_cast<const BitmapRecord*>(p),
                                   size ? p + sizeof(BitmapHead) + 4 : nullptr);
    return PastImage<BitmapHead>(p);
}

extern "C" void STDCALL CompileBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                                      GLfloat ymove, const GLubyte* bitmap) {
    GLContext* gc = CurrentContext();
    // The signs are checked before the image size is computed from them. Format and type are fixed
    // here, so the checks of RecordImage are not needed.
    if (width < 0 || height < 0) return RecordInvalidValue(gc);
    const uint64_t bytes = TightImageBytes(width, height, GL_COLOR_INDEX, GL_BITMAP);
    ListOp* op = NewImageOp(gc, OpBitmap, BitmapHead{width, height, xorig, yorig, xmove, ymove}, bytes);
    if (!op) return;
    PackClientImage(gc, width, height, GL_COLOR_INDEX, GL_BITMAP, bitmap, ImageOf<BitmapHead>(op), bytes);
    AppendListOp(gc, op, ExecBitmap);
}

const uint8_t* ExecPolygonStipple(const uint8_t* p) {
    GLContext* gc = CurrentContext();
    gc->Procs.FlushProc(gc);
    // Between glBegin and glEnd the pattern is left as it was and the error is raised, yet the
    // payload is still stepped over.
    if (gc->BeginMode == 1) {
        SetGLError(GL_INVALID_OPERATION);
    } else {
        std::memcpy(gc->Attrib.PolygonStipple, p, sizeof gc->Attrib.PolygonStipple);
        if (gc->Procs.ConvertStippleProc) gc->Procs.ConvertStippleProc(gc);
    }
    return p + 128;
}

extern "C" void STDCALL CompilePolygonStipple(const GLubyte* mask) {
    GLContext* gc = CurrentContext();
    // A pattern of 32 by 32 bits is 32 * 32 / 8 = 128 bytes. As the size is fixed, the payload has
    // neither a head nor a size word, and the executor steps by the same 128.
    ListOp* op = NewOp(gc, OpPolygonStipple, 128, false);
    if (!op) return;
    PackClientImage(gc, 32, 32, GL_COLOR_INDEX, GL_BITMAP, mask, OpPayload(op), 128);
    AppendListOp(gc, op, ExecPolygonStipple);
}

const uint8_t* ExecDrawPixels(const uint8_t* p) {
    GLContext* gc = CurrentContext();
    const auto head = LoadPayload<DrawPixelsHead>(p);
    // Without a valid raster position nothing is drawn. Otherwise feedback mode reports the
    // position, render mode draws, and in selection mode the op has no effect.
    if (EnterImageExecutor(gc) && gc->Attrib.Current.RasterPosValid) {
        if (gc->RenderMode == GL_FEEDBACK)
            FeedbackDrawPixel(gc, &gc->Attrib.Current.RasterPos);
        else if (gc->RenderMode == GL_RENDER && gc->Procs.DrawPixelsProc)
            gc->Procs.DrawPixelsProc(gc, head.width, head.height, head.format, head.type,
                                     p + sizeof head + 4, 1);
    }
    return PastImage<DrawPixelsHead>(p);
}

extern "C" void STDCALL CompileDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type,
                                          const GLvoid* pixels) {
    GLContext* gc = CurrentContext();
    // Negative sizes must be stopped here, since RecordImage computes the image size without
    // looking at the signs.
    if (width < 0 || height < 0) return RecordInvalidValue(gc);
    RecordImage(gc, OpDrawPixels, DrawPixelsHead{width, height, format, type}, width, height, pixels, ExecDrawPixels);
}

// Texture images: the packed bodies when linked in, else the immediate
// entry reading the tight image.
namespace {

// The flag tells whether the weak body is linked in. The packed callback calls that body by name,
// so it may run just when the flag is true. The head is copied out of the payload once and serves
// both callbacks, and the step past the image is the same either way.
template <typename Head, typename Packed, typename Immediate>
const uint8_t* ExecTextureImage(const uint8_t* p, bool packed, Packed callPacked, Immediate callImmediate) {
    GLContext* gc = CurrentContext();
    const auto h = LoadPayload<Head>(p);
    const uint8_t* image = p + sizeof h + 4;
    gc->Procs.FlushProc(gc);
    if (packed) {
        callPacked(gc, h, image);
    } else {
        // Destroyed at the end of this branch, after the call, so the client's unpack state is
        // back before the executor returns.
        TightUnpack tight(gc);
        callImmediate(h, image);
    }
    return PastImage<Head>(p);
}

}  // namespace

const uint8_t* ExecTexImage1D(const uint8_t* p) {
    // The function passed as the flag becomes true when its address is not null, that is, when a
    // definition is linked in.
    return ExecTextureImage<TexImage1DHead>(
        p, TexImage1DPacked,
        [](GLContext* gc, const TexImage1DHead& h, const uint8_t* image) {
            TexImage1DPacked(gc, h.target, h.level, h.internalformat, h.width, h.border, h.format, h.type, image);
        },
        [](const TexImage1DHead& h, const uint8_t* image) {
            glTexImage1D(h.target, h.level, h.internalformat, h.width, h.border, h.format, h.type, image);
        });
}

const uint8_t* ExecTexImage2D(const uint8_t* p) {
    return ExecTextureImage<TexImage2DHead>(
        p, TexImage2DPacked,
        [](GLContext* gc, const TexImage2DHead& h, const uint8_t* image) {
            TexImage2DPacked(gc, h.target, h.level, h.internalformat, h.width, h.height, h.border, h.format, h.type,
                             image);
        },
        [](const TexImage2DHead& h, const uint8_t* image) {
            glTexImage2D(h.target, h.level, h.internalformat, h.width, h.height, h.border, h.format, h.type, image);
        });
}

const uint8_t* ExecTexSubImage1D(const uint8_t* p) {
    return ExecTextureImage<TexSubImage1DHead>(
        p, TexSubImage1DPacked,
        [](GLContext* gc, const TexSubImage1DHead& h, const uint8_t* image) {
            TexSubImage1DPacked(gc, h.target, h.level, h.xoffset, h.width, h.format, h.type, image);
        },
        [](const TexSubImage1DHead& h, const uint8_t* image) {
            glTexSubImage1D(h.target, h.level, h.xoffset, h.width, h.format, h.type, image);
        });
}

// The head's fields are forwarded in the order they were recorded; the two paths differ in that
// the packed body takes the context, while the GL entry relies on the unpack state set for it.
const uint8_t* ExecTexSubImage2D(const uint8_t* p) {
    return ExecTextureImage<TexSubImage2DHead>(
        p, TexSubImage2DPacked,
        [](GLContext* gc, const TexSubImage2DHead& h, const uint8_t* image) {
            TexSubImage2DPacked(gc, h.target, h.level, h.xoffset, h.yoffset, h.width, h.height, h.format, h.type,
                                image);
        },
        [](const TexSubImage2DHead& h, const uint8_t* image) {
            glTexSubImage2D(h.target, h.level, h.xoffset, h.yoffset, h.width, h.height, h.format, h.type, image);
        });
}

extern "C" void STDCALL CompileTexImage1D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                          GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* gc = CurrentContext();
    // A proxy target only asks whether an image would fit, so GL carries it out at once instead of
    // compiling it. During compilation DispatchPtr leads to SavedDispatch, the immediate block,
    // and no client image is copied into the list.
    if (target == GL_PROXY_TEXTURE_1D)
        return reinterpret_cast<decltype(&glTexImage1D)>(gc->DispatchPtr->Slots[SlotTexImage1D])(
            target, level, internalformat, width, border, format, type, pixels);
    if ((border != 0 && border != 1) || width < 0) return RecordInvalidValue(gc);
    // A height of 1 lets the one-dimensional image share the sizing and packing of the
    // two-dimensional ones. Target, level and internal format go into the head unchecked.
    RecordImage(gc, OpTexImage1D, TexImage1DHead{target, level, internalformat, width, border, format, type}, width,
                1, pixels, ExecTexImage1D);
}

extern "C" void STDCALL CompileTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                          GLsizei height, GLint border, GLenum format, GLenum type,
                                          const GLvoid* pixels) {
    GLContext* gc = CurrentContext();
    if (target == GL_PROXY_TEXTURE_2D)
        return reinterpret_cast<decltype(&glTexImage2D)>(gc->DispatchPtr->Slots[SlotTexImage2D])(
            target, level, internalformat, width, height, border, format, type, pixels);
    // A border is 0 or 1, and the sign checks come before the size is computed. A violation is
    // recorded as an error op, with no image op beside it.
    if ((border != 0 && border != 1) || width < 0 || height < 0) return RecordInvalidValue(gc);
    RecordImage(gc, OpTexImage2D, TexImage2DHead{target, level, internalformat, width, height, border, format, type},
                width, height, pixels, ExecTexImage2D);
}

extern "C" void STDCALL CompileTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                             GLenum type, const GLvoid* pixels) {
    GLContext* gc = CurrentContext();
    // The width alone is checked here; target, level and offset are stored as given and reach the
    // texture code when the op runs.
    if (width < 0) return RecordInvalidValue(gc);
    RecordImage(gc, OpTexSubImage1D, TexSubImage1DHead{target, level, xoffset, width, format, type}, width, 1, pixels,
                ExecTexSubImage1D);
}

extern "C" void STDCALL CompileTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                             GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* gc = CurrentContext();
    if (width < 0 || height < 0) return RecordInvalidValue(gc);
    RecordImage(gc, OpTexSubImage2D, TexSubImage2DHead{target, level, xoffset, yoffset, width, height, format, type},
                width, height, pixels, ExecTexSubImage2D);
}

// Colour tables: the table procedures take the tight entries.
const uint8_t* ExecColorTable(const uint8_t* p) {
    GLContext* gc = CurrentContext();
    const auto h = LoadPayload<ColorTableHead>(p);
    gc->Procs.FlushProc(gc);
    // With no procedure installed the table is ignored, but the payload is still stepped over.
    if (gc->Procs.ColorTableProc)
        gc->Procs.ColorTableProc(gc, h.target, h.internalformat, h.width, h.format, h.type, p + sizeof h + 4, 1);
    return PastImage<ColorTableHead>(p);
}

const uint8_t* ExecColorSubTable(const uint8_t* p) {
    GLContext* gc = CurrentContext();
    const auto h = LoadPayload<ColorSubTableHead>(p);
    gc->Procs.FlushProc(gc);
    if (gc->Procs.ColorSubTableProc)
        gc->Procs.ColorSubTableProc(gc, h.target, h.start, h.count, h.format, h.type, p + sizeof h + 4, 1);
    return PastImage<ColorSubTableHead>(p);
}

extern "C" void STDCALL CompileColorTableEXT(GLenum target, GLenum internalformat, GLsizei width, GLenum format,
                                             GLenum type, const GLvoid* table) {
    GLContext* gc = CurrentContext();
    // A false result ends the call before an op of any kind is recorded.
    if (!RefuseInBeginOrValidate(gc)) return;
    const GLenum error =
        CheckColorTableArgs ? CheckColorTableArgs(gc, target, internalformat, width, format, type) : 0;
    // A table that is too large is not recorded as an error: the op goes in with internal format
    // 0, which ExecColorTable later passes on. Other errors are recorded in place of the table.
    if (error == GL_TABLE_TOO_LARGE_EXT)
        internalformat = 0;
    else if (error)
        return RecordError(gc, error);
    if (width < 0) return RecordInvalidValue(gc);
    // The entries are packed as a single row, width by 1.
    RecordImage(gc, OpColorTableEXT, ColorTableHead{target, internalformat, width, format, type}, width, 1, table,
                ExecColorTable);
}

extern "C" void STDCALL CompileColorSubTableEXT(GLenum target, GLsizei start, GLsizei count, GLenum format,
                                                GLenum type, const GLvoid* data) {
    GLContext* gc = CurrentContext();
    // As for the full table, a refusal here leaves the list unchanged.
    if (!RefuseInBeginOrValidate(gc)) return;
    const GLenum error = CheckColorSubTableArgs ? CheckColorSubTableArgs(gc, target, start, count, format, type) : 0;
    if (error || count < 0) return RecordInvalidEnum(gc);
    // The row holds count entries; start is kept in the head and does not shift the client
    // pointer, so data must point at the first entry to replace.
    RecordImage(gc, OpColorSubTableEXT, ColorSubTableHead{target, start, count, format, type}, count, 1, data,
                ExecColorSubTable);
}
