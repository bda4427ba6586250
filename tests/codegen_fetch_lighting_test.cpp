// The array fetch emitters and compiled lighting, each wrapped in a small
// generated procedure and run from executable memory against the
// procedure-path fetchers and the infinite-light procedures: the records
// must agree bit for bit (the emitted code rounds where the C++ rounds),
// except under a rotated modelview, where compiled lighting works in
// object space and the pipeline in eye space.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "codegen/array_fetch_emit.h"
#include "codegen/code_memory.h"
#include "codegen/compiled_lighting.h"
#include "codegen/ir_nodes.h"
#include "codegen/x86_encoder.h"
#include "context/context_state.h"
#include "context/float_int.h"
#include "geometry/geometry_context_state.h"
#include "geometry/lighting.h"
#include "geometry/matrix_math.h"
#include "geometry/power_tables.h"
#include "geometry/vertex_arrays.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "tests/lighting_blocks.h"

namespace {

// Eight entries size the light and record arrays that the fixture hands to the context. The
// largest case in the bit-for-bit test uses all eight, so a lower value would make its setup write
// past the end of lights.
constexpr int32_t MaxLights = 8;
// Light colours, scene ambient and emission are stored already multiplied by this scale, while the
// material's reflectances stay in units. A product of the two is therefore scaled exactly once:
// ambient 0.2 x 255 times reflectance 0.2 gives 10.2.
constexpr float S = 255.0f;
constexpr uint32_t Fill = 0xA5A5A5A5;
// Values the harness puts in the registers the emitted code must keep.
constexpr uint32_t KeepEcx = 0x11111111, KeepEdx = 0x22222222, KeepEsi = 0x33333333, KeepEbp = 0x44444444;
// The value is exact in single precision, so loading it on the x87 stack and storing it again
// gives the same bits, and the check may compare for equality.
constexpr float StackMarker = 1234.5f;

// Comparing bit patterns tells 0.0 from -0.0 and lets a NaN be compared at all, neither of which
// == on floats can do.
float F(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t B(float f) { return std::bit_cast<uint32_t>(f); }

// These adapt the C allocator to the context's service signatures. The context argument is
// ignored, so blocks from them can be released with plain free.
void* TestAlloc(GLContext*, size_t size) { return std::malloc(size); }
void* TestCalloc(GLContext*, size_t count, size_t size) { return std::calloc(count, size); }
void* TestRealloc(GLContext*, void* block, size_t size) { return std::realloc(block, size); }
void TestFree(GLContext*, void* block) { std::free(block); }

// What the harness procedure saw after the emitted code.
struct After {
    uint32_t Regs[6];  // EAX, ECX, EDX, ESI, EDI, EBP
    float Marker;
    uint32_t Eax() const { return Regs[0]; }
    uint32_t Ecx() const { return Regs[1]; }
    uint32_t Edx() const { return Regs[2]; }
    uint32_t Esi() const { return Regs[3]; }
    uint32_t Edi() const { return Regs[4]; }
    uint32_t Ebp() const { return Regs[5]; }
};

// A context with the codegen pools, the numeric constants and lighting
// blocks of a created one, and code memory for one harness procedure.
class Emitters : public ::testing::Test {
protected:
    // The context is zeroed, so every field not set below reads as 0 or null. The allocation
    // services are installed before the lighting blocks and code memory are made, because those
    // steps may call them.
    void SetUp() override {
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        ASSERT_NE(gc, nullptr);
        gc->Services.Alloc = TestAlloc;
        gc->Services.Calloc = TestCalloc;
        gc->Services.Realloc = TestRealloc;
        gc->Services.Free = TestFree;
        ConstantPool& pool = gc->CodegenState.FloatConstPool;
        pool.RawBlock = std::calloc(1, 4032);
        // The pool starts at the next 32-byte boundary: a raw address ending in 08h becomes 08h +
        // 31 = 27h, masked to 20h. That loses at most 31 bytes, so the 1000 four-byte constants
        // still fit in 4032. RawBlock keeps the pointer that free needs.
        pool.Block = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(pool.RawBlock) + 31) & ~uintptr_t(31));
        pool.Capacity = 1000;
        // Bit patterns are used instead of decimal literals because the tests compare to the last
        // bit, and a constant one bit off would show up in the results.
        const uint32_t numeric[8] = {0x3F000000, 0x3F800000, 0x437F0000, 0x3B808081,
                                     0x477FFF00, 0x37800080, 0x4F7FFFF7, 0x2F800005};
        for (int i = 0; i < 8; ++i) gc->NumericConstants[i] = F(numeric[i]);
        // Each byte is multiplied by the rounded 1/255 and not divided by 255, which can differ in
        // the last bit.
        for (int i = 0; i < 256; ++i) gc->UbyteToFloat[i] = static_cast<float>(i) * F(numeric[3]);
        gc->Constants.ColorScale = {S, S, S, S};
        gc->Visual.RgbaMode = 1;
        // The lights, records and modelview entry are members of the fixture, so a test changes
        // the state the context sees by writing them directly. They must outlive every use of the
        // context.
        AttachLightingBlocks(gc, MaxLights, lights, records, &modelview);
        gc->CodegenState.CodegenScratch = scratch;
        ASSERT_TRUE(AllocCodeMemory(&memory, 65536));
    }
    // The context is freed last because the calls before it take it as an argument, and the raw
    // pool pointer is read from it.
    void TearDown() override {
        FreeCodeMemory(&memory);
        ReleaseLightingBlocks(gc, records, MaxLights);
        FreeFloatConstBlocks(gc);
        std::free(gc->CodegenState.FloatConstPool.RawBlock);
        std::free(gc);
    }

    // The address is built into the instruction, so the object must stay where it is for as long
    // as the procedure may run. Here such operands are fixture members or namespace constants, not
    // locals of Harness.
    IRNode* Abs(const void* p) { return AbsoluteNode(gc, p); }
    IRNode* Imm(uint32_t v) { return NewImmNode(gc, v); }
    IRNode* StackArg(int32_t d) { return BaseMem(gc, Esp, d); }

    // void proc(const void* eax, VertexRecord* edi, const void* esi):
    // single precision control, the other registers and one x87 value
    // set to markers around body, and what they held afterwards in after.
    // Returns null when the body failed the generation.
    template <typename Body>
    void (*Harness(Body body, uint8_t* end = nullptr))(const void*, VertexRecord*, const void*) {
        // Every call starts again at the beginning of code memory, so a new procedure overwrites
        // the previous one. A test must finish running one procedure before it generates the next,
        // and can't keep two for later comparison.
        uint8_t* out = memory.Writable;
        // A smaller end lets a test make the code run out of room on purpose; with null the whole
        // block is available.
        BeginCodeGeneration(gc, out, end ? end : memory.Writable + memory.Bytes);
        uint8_t* start = out;
        // The four registers a C caller expects to find unchanged are saved first, since the code
        // below loads all of them. EBX serves as the harness's own work register and isn't checked
        // afterwards.
        for (uint32_t r : {Ebx, Esi, Edi, Ebp}) out = Emit(gc, out, IrPush, Reg32Node(r));
        out = Emit(gc, out, IrFnstcw, Abs(&controlWords[0]));
        out = Emit(gc, out, IrMov, Reg32Node(Ebx), Abs(&controlWords[0]));
        // The mask clears bits 8 and 9 of the control word, the x87 precision field, which selects
        // a 24-bit significand: 037Fh becomes 007Fh. Without it, intermediate results would keep
        // more bits than the C++ floats they are compared with.
        out = Emit(gc, out, IrAnd, Reg32Node(Ebx), Imm(0xFCFF));
        out = Emit(gc, out, IrMov, Abs(&controlWords[1]), Reg32Node(Ebx));
        out = Emit(gc, out, IrFldcw, Abs(&controlWords[1]));
        // The marker lies under whatever the body pushes. If the body leaves a value behind or
        // pops one too many, the store after it no longer finds the marker on top.
        out = Emit(gc, out, IrFld, Abs(&StackMarker));
        // The four pushes take 16 bytes and the return address 4, so the first argument is at ESP
        // + 20 and the others follow at 24 and 28. One more push in the prologue would move all
        // three.
        out = Emit(gc, out, IrMov, Reg32Node(Eax), StackArg(20));
        out = Emit(gc, out, IrMov, Reg32Node(Edi), StackArg(24));
        out = Emit(gc, out, IrMov, Reg32Node(Esi), StackArg(28));
        out = Emit(gc, out, IrMov, Reg32Node(Ecx), Imm(KeepEcx));
        out = Emit(gc, out, IrMov, Reg32Node(Edx), Imm(KeepEdx));
        out = Emit(gc, out, IrMov, Reg32Node(Ebp), Imm(KeepEbp));
        out = body(out);
        const uint32_t regs[] = {Eax, Ecx, Edx, Esi, Edi, Ebp};
        // Stores to absolute addresses need no base register, so all six values are recorded
        // exactly as the body left them, before the epilogue restores the caller's.
        for (uint32_t i = 0; i < 6; ++i) out = Emit(gc, out, IrMov, Abs(&after.Regs[i]), Reg32Node(regs[i]));
        out = Emit(gc, out, IrFstp, Abs(&after.Marker));
        // The caller's precision comes back before the return; otherwise the C++ code that
        // computes the reference would also run with a 24-bit significand. The pops mirror the
        // order of the pushes.
        out = Emit(gc, out, IrFldcw, Abs(&controlWords[0]));
        for (uint32_t r : {Ebp, Edi, Esi, Ebx}) out = Emit(gc, out, IrPop, Reg32Node(r));
        out = Emit(gc, out, IrRet);
        // Emission goes on to the end even after a failure, and the failure is looked at once
        // here. The null return keeps a test from running incomplete code.
        if (CodeGenerationFailed(gc)) return nullptr;
        // Code is written through one address and executed through another, so the start has to be
        // translated before it becomes a function pointer.
        return reinterpret_cast<void (*)(const void*, VertexRecord*, const void*)>(
            const_cast<uint8_t*>(ExecutableAddress(memory, start)));
    }

    // Runs proc on a record filled with Fill and checks the registers and
    // the x87 stack it must keep.
    VertexRecord Run(void (*proc)(const void*, VertexRecord*, const void*), const void* element,
                     const void* esi = reinterpret_cast<const void*>(KeepEsi)) {
        VertexRecord v;
        std::memset(&v, 0xA5, sizeof v);
        // Clearing the saved state keeps values of an earlier run from satisfying the checks: a
        // zero matches none of the markers.
        after = {};
        proc(element, &v, esi);
        EXPECT_EQ(after.Eax(), reinterpret_cast<uintptr_t>(element));
        EXPECT_EQ(after.Edi(), reinterpret_cast<uintptr_t>(&v));
        EXPECT_EQ(after.Esi(), reinterpret_cast<uintptr_t>(esi));
        EXPECT_EQ(after.Ecx(), KeepEcx);
        EXPECT_EQ(after.Edx(), KeepEdx);
        EXPECT_EQ(after.Ebp(), KeepEbp);
        EXPECT_EQ(after.Marker, StackMarker) << "x87 stack not balanced";
        return v;
    }
    // The bytes are the same as those Run puts in its record. A word that neither path writes then
    // compares equal, and a stray write by one of them shows as a difference.
    static VertexRecord Filled() {
        VertexRecord v;
        std::memset(&v, 0xA5, sizeof v);
        return v;
    }

    GLContext* gc = nullptr;
    CodeMemory memory{};
    uint32_t controlWords[2] = {};
    uint32_t scratch[ScratchWordCount] = {};
    After after{};
    LightSource lights[MaxLights];
    LightRecord records[MaxLights] = {};
    MatrixStackEntry modelview{};
};

// ---- array elements ------------------------------------------------------

struct ArrayCase {
    uint32_t Array;  // ClientArray*
    GLenum Type;
    int32_t Size;
};

// These lists hold the element types the emitters take for each kind of array. The refusal test
// draws on types left out of them, such as GL_BYTE vertices and GL_UNSIGNED_INT normals, so a type
// added here may have to leave that test.
const GLenum CoordTypes[] = {GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE};
const GLenum NormalTypes[] = {GL_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE};
const GLenum ColorTypes[] = {GL_BYTE,         GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT,
                             GL_UNSIGNED_INT, GL_INT,           GL_FLOAT, GL_DOUBLE};
const GLenum IndexTypes[] = {GL_UNSIGNED_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE};

// The product of types and sizes gives 12 vertex, 16 texture coordinate, 5 normal, 16 colour and 5
// index cases, 54 in all. Normals have size 3 and indices size 1; the other kinds vary.
std::vector<ArrayCase> AllArrayCases() {
    std::vector<ArrayCase> cases;
    for (GLenum t : CoordTypes)
        for (int32_t n = 2; n <= 4; ++n) cases.push_back({ClientArrayVertex, t, n});
    for (GLenum t : CoordTypes)
        for (int32_t n = 1; n <= 4; ++n) cases.push_back({ClientArrayTexCoord, t, n});
    for (GLenum t : NormalTypes) cases.push_back({ClientArrayNormal, t, 3});
    for (GLenum t : ColorTypes)
        for (int32_t n = 3; n <= 4; ++n) cases.push_back({ClientArrayColor, t, n});
    for (GLenum t : IndexTypes) cases.push_back({ClientArrayIndex, t, 1});
    return cases;
}

// Components of every type: random bits for the integers, with their
// extremes; for the floats finite values of many magnitudes, both zeros,
// and values around the colour range.
template <typename T>
T Component(std::mt19937& rng, int k) {
    if constexpr (std::is_integral_v<T>) {
        // For unsigned types T(-1) is the maximum again and the minimum is 0, so the list then
        // holds duplicates. The index k picks an entry, and from 5 up the value is random.
        const T special[] = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1), T(-1)};
        if (k < 5) return special[k];
        return static_cast<T>(rng());
    } else {
        const T special[] = {T(0), -T(0), T(1), T(-1), T(0.5), T(2), T(1e30), T(-3e-5)};
        if (k < 8) return special[k];
        // The range reaches past 0 and 1 on both sides, so random colours meet the lower and the
        // upper clamp as well as the unclamped middle.
        std::uniform_real_distribution<double> unit(-2.0, 2.0);
        // From k = 8 on, two values in three stay in this small range; those with k divisible by 3
        // are spread over about forty decimal orders of magnitude.
        if (k % 3) return static_cast<T>(unit(rng));
        // Results stay clear of the denormals, which the x87 unit rounds
        // twice under single precision control.
        std::uniform_real_distribution<double> exponent(-20.0, 20.0);
        return static_cast<T>(unit(rng) * std::pow(10.0, exponent(rng)));
    }
}

template <typename T>
void FillElement(std::mt19937& rng, int k, uint8_t* element, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // In ten of every forty values of k a component gets an index below 10, which can select a
        // special value; otherwise the index is at least 10 and the value random. The 7 shifts the
        // pattern between components: for k = 0 the first two get indices 0 and 1, the next two
        // index 10.
        T c = Component<T>(rng, (k + i * 7) % 40 < 10 ? (k + i) % 10 : 10 + k);
        // The element may start at an odd address, so the value is copied bytewise instead of
        // stored through a T pointer.
        std::memcpy(element + i * sizeof(T), &c, sizeof c);
    }
}

// GL_DOUBLE takes the default branch, so any type not named here would be filled as doubles; a new
// type in the lists above needs its own case.
void FillElement(GLenum type, std::mt19937& rng, int k, uint8_t* element, int32_t n) {
    switch (type) {
        case GL_BYTE: return FillElement<GLbyte>(rng, k, element, n);
        case GL_UNSIGNED_BYTE: return FillElement<GLubyte>(rng, k, element, n);
        case GL_SHORT: return FillElement<GLshort>(rng, k, element, n);
        case GL_UNSIGNED_SHORT: return FillElement<GLushort>(rng, k, element, n);
        case GL_INT: return FillElement<GLint>(rng, k, element, n);
        case GL_UNSIGNED_INT: return FillElement<GLuint>(rng, k, element, n);
        case GL_FLOAT: return FillElement<GLfloat>(rng, k, element, n);
        default: return FillElement<GLdouble>(rng, k, element, n);
    }
}

// Two pages, the second unreadable.
struct GuardedPage {
    uint8_t* Base = nullptr;
    size_t Page = 0;
    GuardedPage() {
        Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A failed mapping leaves Base null, and the destructor then unmaps nothing. A constructor
        // can't fail a test with ASSERT, so the user of the page has to check Base.
        if (p == MAP_FAILED) return;
        Base = static_cast<uint8_t*>(p);
        mprotect(Base + Page, Page, PROT_NONE);
    }
    ~GuardedPage() {
        if (Base) munmap(Base, 2 * Page);
    }
    // This is the address of the first unreadable byte, so an element placed to end here faults on
    // a read even one byte too long.
    uint8_t* End() const { return Base + Page; }
};

class ArrayFetch : public Emitters {
protected:
    GuardedPage guard;

    // The emitter of one array kind into the harness.
    void (*Generated(const ArrayCase& c))(const void*, VertexRecord*, const void*) {
        return Harness([&](uint8_t* out) {
            IRNode* places[4];
            switch (c.Array) {
                case ClientArrayVertex:
                case ClientArrayTexCoord: {
                    // Vertices and texture coordinates differ only in where they go: the emitter
                    // writes straight to four consecutive floats of the record at this offset.
                    const uint32_t field = c.Array == ClientArrayVertex ? offsetof(VertexRecord, Obj)
                                                                         : offsetof(VertexRecord, Tex);
                    for (uint32_t i = 0; i < 4; ++i) places[i] = RecordMem(gc, field + 4 * i);
                    return GenArrayFetch(gc, out, c.Type, c.Size, places);
                }
                case ClientArrayNormal: return GenNormalFetch(gc, out, c.Type, ScratchWordNode(gc, ScratchLoad));
                // Colours and indices share this branch, and both results are read from
                // FrontColor. The tests set RgbaMode before generating, to false only for index
                // arrays, so calling this with the wrong mode would not give the case intended.
                default: return ColorFetch(out, c.Type, c.Size);
            }
        });
    }
    uint8_t* ColorFetch(uint8_t* out, GLenum type, int32_t size) {
        IRNode* temps[4];
        for (uint32_t i = 0; i < 4; ++i) temps[i] = ScratchWordNode(gc, ScratchRed + i);
        return GenColorFetch(gc, out, type, size, temps, ScratchWordNode(gc, ScratchPack));
    }
    // What the procedure path makes of the element.
    VertexRecord Reference(const ArrayCase& c, const void* element) {
        VertexRecord v = Filled();
        // The table row is the array kind and the column comes from type and size, so this is the
        // fetcher the procedure path would use for the same array.
        ArrayEntryTables[c.Array].FetchProc[ArrayEntryIndex(c.Type, c.Size)](gc, element, &v);
        // The emitted colour fetch also writes the packed word, so the reference derives it here
        // from the fetched colour. For index arrays the field is left as the fetcher had it.
        if (c.Array == ClientArrayColor) v.PackedColor = PackedColorWord(v.FrontColor);
        return v;
    }
};

// Only the mantissa of a NaN differs between the x87 and SSE paths; the
// generators' inputs here are never NaN.
void ExpectSameRecord(const VertexRecord& got, const VertexRecord& want) {
    // The words are compared as integers, so a zero of the wrong sign counts as a difference, and
    // so does a write to any field outside the one being fetched.
    const uint32_t* g = reinterpret_cast<const uint32_t*>(&got);
    const uint32_t* w = reinterpret_cast<const uint32_t*>(&want);
    for (size_t i = 0; i < sizeof(VertexRecord) / 4; ++i)
        EXPECT_EQ(g[i], w[i]) << "word " << i << " (byte offset " << 4 * i << ")";
}

TEST_F(ArrayFetch, EveryElementTypeAndSizeGivesTheFetchersRecordBitForBit) {
    std::mt19937 rng(26);
    for (const ArrayCase& c : AllArrayCases()) {
        SCOPED_TRACE(testing::Message() << "array " << c.Array << " type 0x" << std::hex << c.Type << std::dec
                                        << " size " << c.Size);
        ASSERT_NE(guard.Base, nullptr);
        // The mode must be set before the code is generated, and it stays in force for the
        // reference fetcher that runs below.
        gc->Visual.RgbaMode = c.Array != ClientArrayIndex;
        auto proc = Generated(c);
        ASSERT_NE(proc, nullptr);
        const size_t bytes = ArrayComponentBytes(c.Type) * static_cast<size_t>(c.Size);
        for (int k = 0; k < 300; ++k) {
            // The element ends just before a page that cannot be read, on an
            // odd address every other time: arrays need not be aligned, and
            // nothing past an element may be read.
            uint8_t* element = guard.End() - bytes - (k & 1);
            FillElement(c.Type, rng, k, element, c.Size);
            const VertexRecord want = Reference(c, element);
            const VertexRecord got = Run(proc, element);
            ExpectSameRecord(got, want);
            // The first bad element ends the test, since the same fault would otherwise be
            // reported for hundreds of elements after it.
            if (HasFailure()) return;
        }
    }
}

// The edge cases with values from the unit rules and the colour scale.
struct ExpectCase {
    const char* Name;
    ArrayCase Case;
    std::vector<uint8_t> Element;
    uint32_t Field;  // byte offset in the record
    std::vector<uint32_t> Words;
};

template <typename T>
std::vector<uint8_t> ElementOf(std::initializer_list<T> values) {
    // The values are packed back to back with no padding, as the components of one array element
    // are.
    std::vector<uint8_t> e(values.size() * sizeof(T));
    size_t i = 0;
    for (T v : values) std::memcpy(&e[sizeof(T) * i++], &v, sizeof v);
    return e;
}

TEST_F(ArrayFetch, ElementsConvertByTheUnitRulesAndTheColourScale) {
    const uint32_t obj = offsetof(VertexRecord, Obj), normal = offsetof(VertexRecord, Normal),
                   color = offsetof(VertexRecord, FrontColor), tex = offsetof(VertexRecord, Tex);
    // A signed byte c converts as (2c + 1) / 255: 127 gives 255/255 = 1, -128 gives -255/255 = -1
    // and 0 gives 1/255. As a colour, the -1 is then clamped to 0.
    const uint32_t third = 0x3B808081;  // 1/255 as a float
    // The int vertices are ties: 16777217 lies midway between 16777216 and 16777218 and goes to
    // the first, whose significand is even, while -16777219 goes to -16777220. Truncation would
    // give -16777218 for the second.
    const ExpectCase cases[] = {
        {"short vertex of size 2: z 0, w 1",
         {ClientArrayVertex, GL_SHORT, 2},
         ElementOf<GLshort>({-7, 300}),
         obj,
         {B(-7.0f), B(300.0f), 0, B(1.0f)}},
        {"double texture coordinate of size 1: t and r 0, q 1",
         {ClientArrayTexCoord, GL_DOUBLE, 1},
         ElementOf<GLdouble>({0.1}),
         tex,
         {B(0.1f), 0, 0, B(1.0f)}},
        {"int vertex rounded to nearest",
         {ClientArrayVertex, GL_INT, 3},
         ElementOf<GLint>({16777217, -16777219, 2147483647}),
         obj,
         {B(16777216.0f), B(-16777220.0f), B(2147483648.0f), B(1.0f)}},
        {"byte normal (127, -128, 0) is (1, -1, 1/255)",
         {ClientArrayNormal, GL_BYTE, 3},
         ElementOf<GLbyte>({127, -128, 0}),
         normal,
         {B(1.0f), B(-1.0f), third}},
        {"int normal extremes held to [-1, 1]",
         {ClientArrayNormal, GL_INT, 3},
         ElementOf<GLint>({2147483647, -2147483647 - 1, 0}),
         normal,
         {B(1.0f), B(-1.0f), 0x2F800005}},  // (2 x 0 + 1) x the reciprocal
        {"byte colour -128 is 0, 127 the full scale",
         {ClientArrayColor, GL_BYTE, 3},
         ElementOf<GLbyte>({-128, 127, 0}),
         color,
         {0, B(S), B(F(third) * S), B(S)}},
        {"unsigned byte colour (255, 128, 0) is (255, 128, 0), alpha the scale",
         {ClientArrayColor, GL_UNSIGNED_BYTE, 3},
         ElementOf<GLubyte>({255, 128, 0}),
         color,
         {B(255.0f), B(128.0f), 0, B(S)}},
        {"float colour (0.5, 0.25, 1, 2) is (127.5, 63.75, 255, 255)",
         {ClientArrayColor, GL_FLOAT, 4},
         ElementOf<GLfloat>({0.5f, 0.25f, 1.0f, 2.0f}),
         color,
         {B(127.5f), B(63.75f), B(255.0f), B(255.0f)}},
        {"negative float colour is 0, -0.0 stays",
         {ClientArrayColor, GL_FLOAT, 4},
         ElementOf<GLfloat>({-0.5f, -0.0f, 1e30f, 0.0f}),
         color,
         {0, 0x80000000, B(255.0f), 0}},
        {"short index unscaled",
         {ClientArrayIndex, GL_SHORT, 1},
         ElementOf<GLshort>({-3}),
         color,
         {B(-3.0f)}},
        {"unsigned byte index",
         {ClientArrayIndex, GL_UNSIGNED_BYTE, 1},
         ElementOf<GLubyte>({200}),
         color,
         {B(200.0f)}},
    };
    for (const ExpectCase& e : cases) {
        SCOPED_TRACE(e.Name);
        gc->Visual.RgbaMode = e.Case.Array != ClientArrayIndex;
        auto proc = Generated(e.Case);
        ASSERT_NE(proc, nullptr);
        std::vector<uint8_t> block = e.Element;
        const VertexRecord v = Run(proc, block.data());
        // Only the words listed for the case are checked, starting at its field; the comparison of
        // whole records is left to the test above.
        for (size_t i = 0; i < e.Words.size(); ++i) {
            uint32_t got;
            std::memcpy(&got, reinterpret_cast<const uint8_t*>(&v) + e.Field + 4 * i, 4);
            EXPECT_EQ(got, e.Words[i]) << "component " << i;
        }
    }
}

TEST_F(ArrayFetch, PackedColoursRoundEachChannelHalvesToEven) {
    // The packed word holds alpha in the top byte, then red, green and blue: FF8040FFh is alpha
    // 255, red 128, green 64, blue 255. In the second case both 1.5 and 2.5 round to 2, the even
    // neighbour, which rounding halves upward would not give.
    struct Case {
        float Color[4];
        uint32_t Packed;
    } cases[] = {
        // 127.5 rounds to 128 (80h), 63.75 to 64 (40h), 255 and alpha 255.
        {{0.5f, 0.25f, 1.0f, 2.0f}, 0xFF8040FF},
        // 0.5 / 255 x 255 = 0.5 rounds to 0; 1.5 / 255 x 255 to 2.
        {{0.5f / 255.0f, 1.5f / 255.0f, 2.5f / 255.0f, 0.0f}, 0x00000202},
        {{-1.0f, 0.0f, 3.0f, 1.0f}, 0xFF0000FF},
    };
    auto proc = Generated({ClientArrayColor, GL_FLOAT, 4});
    ASSERT_NE(proc, nullptr);
    for (const Case& c : cases) {
        const VertexRecord v = Run(proc, c.Color);
        EXPECT_EQ(v.PackedColor, c.Packed) << std::hex << v.PackedColor;
    }
    // Three channels: alpha is the full scale and packs as FFh.
    auto three = Generated({ClientArrayColor, GL_FLOAT, 3});
    ASSERT_NE(three, nullptr);
    const float rgb[3] = {0.0f, 1.0f, 0.0f};
    const VertexRecord v = Run(three, rgb);
    EXPECT_EQ(v.FrontColor[3], S);
    EXPECT_EQ(v.PackedColor, 0xFF00FF00u);
}

TEST_F(ArrayFetch, ATypeOrSizeTheEmittersDoNotTakeFailsTheGeneration) {
    // The list mixes types outside the accepted ones with sizes outside the range, on either side:
    // 5 and 0 for coordinates, 2 for colours. Each has to be refused while generating, before any
    // code could run.
    const ArrayCase refused[] = {
        {ClientArrayVertex, GL_BYTE, 3},        {ClientArrayVertex, GL_UNSIGNED_SHORT, 2},
        {ClientArrayVertex, GL_FLOAT, 5},       {ClientArrayTexCoord, GL_INT, 0},
        {ClientArrayNormal, GL_UNSIGNED_BYTE, 3}, {ClientArrayNormal, GL_UNSIGNED_INT, 3},
        {ClientArrayColor, GL_FLOAT, 2},        {ClientArrayColor, 0x1407 /* 2 bytes */, 4},
        {ClientArrayIndex, GL_BYTE, 1},         {ClientArrayIndex, GL_UNSIGNED_SHORT, 1},
    };
    for (const ArrayCase& c : refused) {
        SCOPED_TRACE(testing::Message() << "array " << c.Array << " type 0x" << std::hex << c.Type);
        gc->Visual.RgbaMode = c.Array != ClientArrayIndex;
        EXPECT_EQ(Generated(c), nullptr);
        EXPECT_TRUE(CodeGenerationFailed(gc));
    }
}

TEST_F(ArrayFetch, AColourFetchThatDoesNotFitItsBoundFailsTheGeneration) {
    // The harness alone fits in 200 bytes; the clamped, packed colour does not.
    EXPECT_NE(Harness([](uint8_t* out) { return out; }, memory.Writable + 200), nullptr);
    // The bound is the same as for the empty body above, so the failure here is due to the size of
    // the colour fetch and not to the harness around it.
    uint8_t* end = memory.Writable + 200;
    EXPECT_EQ(Harness([&](uint8_t* out) { return ColorFetch(out, GL_FLOAT, 4); }, end), nullptr);
    EXPECT_TRUE(CodeGenerationFailed(gc));
}

TEST_F(ArrayFetch, FloatElementsAreCopiedWhereTextureGenerationReadsTheRecord) {
    // Bits 4h and 8h of GenBits switch generation on for s and t, 30h for r and q. A mode counts
    // only when its bit is on: the r and q case has sphere map modes for s and t, yet needs no
    // normal. Any active generation needs the vertex, and only sphere mapping the normal.
    struct Case {
        const char* Name;
        GLenum VertexType, NormalType;
        uint8_t Texturing;
        uint32_t GenBits;
        GLenum ModeS, ModeT;
        bool Vertex, Normal;
    } cases[] = {
        {"float arrays, no generation", GL_FLOAT, GL_FLOAT, 1, 0, GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, false, false},
        {"other types always", GL_SHORT, GL_BYTE, 0, 0, GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, true, true},
        {"object-linear s", GL_FLOAT, GL_FLOAT, 1, 0x4, GL_OBJECT_LINEAR, GL_EYE_LINEAR, true, false},
        {"eye-linear t", GL_FLOAT, GL_FLOAT, 1, 0x8, GL_OBJECT_LINEAR, GL_EYE_LINEAR, true, false},
        {"r and q", GL_FLOAT, GL_FLOAT, 1, 0x30, GL_SPHERE_MAP, GL_SPHERE_MAP, true, false},
        {"sphere map t", GL_FLOAT, GL_FLOAT, 1, 0xC, GL_OBJECT_LINEAR, GL_SPHERE_MAP, true, true},
        {"generation without texturing", GL_FLOAT, GL_FLOAT, 0, 0xC, GL_SPHERE_MAP, GL_SPHERE_MAP, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every input a case varies is written each time, so no case depends on what the one
        // before it left. Nothing is generated here; only the decision is tested.
        gc->ClientArrays.Arrays[ClientArrayVertex].Type = c.VertexType;
        gc->ClientArrays.Arrays[ClientArrayNormal].Type = c.NormalType;
        gc->TextureBindings.Texturing = c.Texturing;
        gc->Attrib.Enable.TexEnableFlags = c.GenBits;
        gc->Attrib.Texture.TexGen[0].Mode = c.ModeS;
        gc->Attrib.Texture.TexGen[1].Mode = c.ModeT;
        EXPECT_EQ(FetchIntoRecord(gc, ClientArrayVertex), c.Vertex);
        EXPECT_EQ(FetchIntoRecord(gc, ClientArrayNormal), c.Normal);
    }
}

// ---- compiled lighting -----------------------------------------------------

struct LightSetup {
    // A w of 0 places the light at infinity, so its direction is the same for every vertex.
    float Direction[4];  // eye position, w = 0
    float Ambient[3], Diffuse[3], Specular[3];
};

const LightSetup Key = {{0.3f, 0.5f, 1.0f, 0.0f}, {0.1f, 0.2f, 0.1f}, {0.9f, 0.8f, 0.6f}, {1.0f, 0.9f, 0.8f}};
const LightSetup Fill2 = {{-1.0f, 0.2f, 0.4f, 0.0f}, {0.0f, 0.1f, 0.2f}, {0.3f, 0.4f, 0.9f}, {0.5f, 0.5f, 0.5f}};
const LightSetup Rim = {{0.0f, -1.0f, -0.3f, 0.0f}, {0.05f, 0.0f, 0.0f}, {0.6f, 0.1f, 0.1f}, {0.2f, 0.9f, 0.3f}};
// Negative colours pull the sums below zero and so test the lower clamp: diffuse red -1.5 times
// the reflectance 0.8 is -1.2 in units at full incidence.
const LightSetup Negative = {{0.2f, 0.1f, 1.0f, 0.0f}, {-0.5f, 0.1f, -0.2f}, {-1.5f, 0.3f, -0.1f}, {-0.5f, 0.2f, 0.1f}};
// With a normal facing the light, diffuse red alone is 2.0 x 0.8 = 1.6 in units, well over the
// full scale, so the upper clamp takes effect.
const LightSetup Bright = {{0.0f, 0.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {2.0f, 2.0f, 2.0f}, {3.0f, 3.0f, 3.0f}};

class CompiledLighting : public Emitters {
protected:
    void SetUp() override {
        Emitters::SetUp();
        // The GL defaults of a light, and a material that is not grey.
        LightSource off{};
        // A cutoff of 180 degrees means no spot cone, which the fast lighting case requires.
        off.SpotCutoff = 180.0f;
        off.ConstantAttenuation = 1.0f;
        off.EyePosition[2] = 1.0f;
        std::fill(std::begin(lights), std::end(lights), off);
        LightingAttribs& l = gc->Attrib.Lighting;
        MaterialState& front = l.FrontMaterial;
        front = {};
        // The reflectances stay in units and only the emission is scaled. With the scene ambient
        // below, the red of an unlit vertex is 0.2 x 255 x 0.2 + 0.05 x 255 = 22.95.
        Set(front.Ambient, 0.2f, 0.3f, 0.4f, 1.0f);
        Set(front.Diffuse, 0.8f, 0.6f, 0.7f, 0.75f);
        Set(front.Specular, 0.9f, 0.5f, 0.3f, 1.0f);
        Set(front.Emission, 0.05f * S, 0.0f, 0.1f * S, 0.0f);
        front.AmbientIndex = 16.0f;
        front.DiffuseIndex = 100.0f;
        front.SpecularIndex = 200.0f;
        l.BackMaterial = front;
        Set(l.LightModelState.Ambient, 0.2f * S, 0.1f * S, 0.3f * S, S);
        l.ColorMaterialFace = GL_FRONT_AND_BACK;
        l.ColorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
        l.IndexMaterialFace = GL_FRONT_AND_BACK;
        gc->Attrib.Enable.EnableFlags = EnableLighting;
        gc->Needs.NeedsFront = 0x1 | 0x8;
        gc->Span.RasterModeFlags = RasterRgba;
    }
    static void Set(float* out, float r, float g, float b, float a) {
        out[0] = r, out[1] = g, out[2] = b, out[3] = a;
    }
    // RGBA, lighting alone on, one directional light at an identity modelview.
    void BaseState() {
        // This undoes each change the fast-case test makes, so its cases stay independent.
        // UseLights comes last because it validates the lighting, and validation has to see the
        // restored state; it also puts back w = 0 in the light's position.
        gc->Visual.RgbaMode = 1;
        gc->Attrib.Enable.EnableFlags = EnableLighting;
        gc->Span.RasterModeFlags = RasterRgba;
        gc->Constants.ColorScale = {S, S, S, S};
        gc->Attrib.Lighting.LightModelState.LocalViewer = 0;
        gc->Attrib.Lighting.FrontMaterial.IndexShift = 0.0f;
        IdentityMatrix(&modelview.Inverse);
        lights[0].SpotCutoff = 180.0f;
        UseLights({Key});
    }
    // The setups fill the lights from index 0 up and enable just those, two setups giving the mask
    // 3. Lights beyond them keep old contents but are off. Material changes made after this call
    // need another validation.
    void UseLights(std::initializer_list<LightSetup> setups) {
        uint32_t enabled = 0, i = 0;
        for (const LightSetup& s : setups) {
            LightSource& l = lights[i];
            std::memcpy(l.EyePosition, s.Direction, sizeof s.Direction);
            Set(l.Ambient, s.Ambient[0] * S, s.Ambient[1] * S, s.Ambient[2] * S, S);
            Set(l.Diffuse, s.Diffuse[0] * S, s.Diffuse[1] * S, s.Diffuse[2] * S, S);
            Set(l.Specular, s.Specular[0] * S, s.Specular[1] * S, s.Specular[2] * S, S);
            enabled |= 1u << i++;
        }
        gc->Attrib.Enable.LightEnableFlags = enabled;
        // The tests write the state directly and not through GL calls, so the dirty bit is set by
        // hand. The derived light and material values must be current before code is generated or
        // the reference procedure called.
        gc->DirtyBits = 0x20;
        ValidateLighting(gc);
    }
    // The lighting's scratch words: red, green, blue, dot product, packing.
    std::array<IRNode*, 5> Temps() {
        return {ScratchWordNode(gc, ScratchRed), ScratchWordNode(gc, ScratchGreen), ScratchWordNode(gc, ScratchBlue),
                ScratchWordNode(gc, ScratchDot), ScratchWordNode(gc, ScratchPack)};
    }
    void (*Generated())(const void*, VertexRecord*, const void*) {
        // The array returned by Temps is a temporary that lives until the end of this full
        // expression, so the pointer from data is valid throughout the call to GenLighting but
        // must not be kept after it.
        return Harness([&](uint8_t* out) { return GenLighting(gc, out, Temps().data()); });
    }
    VertexRecord Reference(const float normal[3]) {
        VertexRecord v = Filled();
        std::memcpy(v.Normal, normal, sizeof v.Normal);
        gc->Procs.LightVertexProc(gc, 0, &v);
        // The normal is put back after the call, so whatever the procedure did to that field
        // doesn't count and only the lighting's own output is compared.
        std::memcpy(v.Normal, normal, sizeof v.Normal);
        return v;
    }
    VertexRecord Compiled(void (*proc)(const void*, VertexRecord*, const void*), const float normal[3]) {
        VertexRecord v = Filled();
        std::memcpy(v.Normal, normal, sizeof v.Normal);
        after = {};
        // Lighting takes no array element, so EAX starts as null and, unlike in Run, isn't checked
        // afterwards. ESI points to the normal, which the record also holds.
        proc(nullptr, &v, normal);
        EXPECT_EQ(after.Esi(), reinterpret_cast<uintptr_t>(normal));
        EXPECT_EQ(after.Edi(), reinterpret_cast<uintptr_t>(&v));
        EXPECT_EQ(after.Ecx(), KeepEcx);
        EXPECT_EQ(after.Edx(), KeepEdx);
        EXPECT_EQ(after.Ebp(), KeepEbp);
        EXPECT_EQ(after.Marker, StackMarker) << "x87 stack not balanced";
        return v;
    }
};

struct LightingCase {
    const char* Name;
    bool Rgba;
    std::vector<LightSetup> Lights;
    float Shininess;
};

// The result is a flat list of 6 fixed and n random normals, three floats each. They aren't
// normalized: long ones take dot products above 1, and those facing away from a light take them
// below 0.
std::vector<float> RandomNormals(std::mt19937& rng, int n, double reach) {
    std::uniform_real_distribution<double> u(-reach, reach);
    std::vector<float> v;
    // The zero normal and a few exact ones first.
    const float fixed[] = {0, 0, 0, 0, 0, 1, 0, 0, -1, 1, 0, 0, 0, 0, 2.5f, 0, -0.0f, 1};
    v.assign(std::begin(fixed), std::end(fixed));
    for (int i = 0; i < 3 * n; ++i) v.push_back(static_cast<float>(u(rng)));
    return v;
}

TEST_F(CompiledLighting, LightsLikeTheInfiniteLightProceduresBitForBit) {
    const LightingCase cases[] = {
        {"no light", true, {}, 10},
        {"one light, no specular power", true, {Key}, 0},
        {"one light, shininess 10", true, {Key}, 10},
        {"one light, shininess 128", true, {Key}, 128},
        {"two lights", true, {Key, Fill2}, 20},
        {"three lights, saturating", true, {Bright, Key, Rim}, 5},
        {"negative light colours", true, {Negative, Key}, 6},
        {"eight lights", true, {Key, Fill2, Rim, Bright, Key, Rim, Fill2, Key}, 40},
        {"index, one light", false, {Key}, 10},
        {"index, two lights", false, {Key, Fill2}, 30},
        {"index, saturating", false, {Bright, Bright}, 2},
        {"index, no light", false, {}, 10},
    };
    std::mt19937 rng(107);
    for (const LightingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        gc->Visual.RgbaMode = c.Rgba;
        gc->Span.RasterModeFlags = c.Rgba ? RasterRgba : 0;
        // The shininess has to be in place before the validation below, which derives the specular
        // table from the material.
        gc->Attrib.Lighting.FrontMaterial.Shininess = c.Shininess;
        std::vector<LightSetup> lightsOn = c.Lights;
        gc->Attrib.Enable.LightEnableFlags = 0;
        uint32_t enabled = 0;
        for (size_t i = 0; i < lightsOn.size(); ++i) {
            // UseLights takes an initializer list, which can't be made from a vector, so the same
            // scaling and enabling is written out here. A change to one has to be repeated in the
            // other.
            LightSource& l = lights[i];
            const LightSetup& s = lightsOn[i];
            std::memcpy(l.EyePosition, s.Direction, sizeof s.Direction);
            Set(l.Ambient, s.Ambient[0] * S, s.Ambient[1] * S, s.Ambient[2] * S, S);
            Set(l.Diffuse, s.Diffuse[0] * S, s.Diffuse[1] * S, s.Diffuse[2] * S, S);
            Set(l.Specular, s.Specular[0] * S, s.Specular[1] * S, s.Specular[2] * S, S);
            enabled |= 1u << i;
        }
        gc->Attrib.Enable.LightEnableFlags = enabled;
        gc->DirtyBits = 0x20;
        ValidateLighting(gc);
        // If the state fell outside the fast case, the compiled code would not apply and the
        // comparison would mean nothing, so the case is confirmed before generating.
        ASSERT_EQ(FastLightingMask(gc) & 1, 1u);
        auto proc = Generated();
        ASSERT_NE(proc, nullptr);
        // Components up to 1.5 in size allow lengths up to about 2.6, so the indices also run past
        // the end of the specular table.
        const std::vector<float> normals = RandomNormals(rng, 400, 1.5);
        for (size_t i = 0; i + 3 <= normals.size(); i += 3) {
            const float* n = &normals[i];
            SCOPED_TRACE(testing::Message() << "normal " << n[0] << ", " << n[1] << ", " << n[2]);
            ExpectSameRecord(Compiled(proc, n), Reference(n));
            if (HasFailure()) return;
        }
    }
}

TEST_F(CompiledLighting, EdgeCasesOfTheDotProductsAndTheTable) {
    // N . L exactly 0 leaves the scene colour and the ambient product.
    UseLights({{{0.0f, 0.0f, 1.0f, 0.0f}, {0.1f, 0.2f, 0.3f}, {1, 1, 1}, {1, 1, 1}}});
    auto one = Generated();
    ASSERT_NE(one, nullptr);
    const LightingAttribs& l = gc->Attrib.Lighting;
    const float side[3] = {1.0f, 0.0f, 0.0f};
    VertexRecord v = Compiled(one, side);
    for (int c = 0; c < 3; ++c) {
        // The red channel comes to 10.2 + 12.75 = 22.95 for the scene, and the light's ambient
        // product adds 0.1 x 255 x 0.2 = 5.1. The diffuse and specular terms add nothing at a
        // right angle.
        const float scene = l.LightModelState.Ambient[c] * l.FrontMaterial.Ambient[c] + l.FrontMaterial.Emission[c];
        const float ambient = lights[0].Ambient[c] * l.FrontMaterial.Ambient[c];
        EXPECT_EQ(v.FrontColor[c], scene + ambient) << c;
    }
    // Alpha is the diffuse alpha in units, always written and packed.
    EXPECT_EQ(v.FrontColor[3], 0.75f * S);
    EXPECT_EQ(v.PackedColor >> 24, 191u);  // 191.25

    // A lit channel of -0.0 is 0, and a NaN normal makes every channel 0,
    // as the pipeline's clamp has it.
    Set(gc->Attrib.Lighting.LightModelState.Ambient, -0.0f, 0.0f, 0.0f, S);
    // Both parts of red have to be negative zero, since -0.0 + 0.0 would already be +0.0 before
    // the clamp. The array fetch differs: there a colour of -0.0 is kept.
    Set(gc->Attrib.Lighting.FrontMaterial.Emission, -0.0f, 0.0f, 0.0f, 0.0f);
    UseLights({});
    auto none = Generated();
    ASSERT_NE(none, nullptr);
    const float up[3] = {0.0f, 0.0f, 1.0f};
    v = Compiled(none, up);
    EXPECT_EQ(B(v.FrontColor[0]), 0u);
    UseLights({Key});
    auto lit = Generated();
    ASSERT_NE(lit, nullptr);
    const float nan[3] = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f};
    v = Compiled(lit, nan);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(B(v.FrontColor[c]), 0u) << c;
    EXPECT_EQ(v.PackedColor & 0xFFFFFF, 0u);
    // Both records received the normal by memcpy, so its NaN has the same bits in each and the
    // word comparison still holds.
    ExpectSameRecord(v, Reference(nan));

    // A normal long enough that the index passes the table: the factor is 1,
    // not the last entry, so the colour is that of a full specular term.
    gc->Attrib.Lighting.FrontMaterial.Shininess = 10.0f;
    UseLights({{{0.0f, 0.0f, 1.0f, 0.0f}, {0, 0, 0}, {0, 0, 0}, {0.5f, 0.25f, 0.125f}}});
    Set(gc->Attrib.Lighting.LightModelState.Ambient, 0, 0, 0, S);
    Set(gc->Attrib.Lighting.FrontMaterial.Emission, 0, 0, 0, 0);
    // The scene ambient and emission were changed after UseLights had validated, so the derived
    // values are brought up to date again before generating. With those at zero, the specular term
    // is all that is left.
    gc->DirtyBits = 0x20;
    ValidateLighting(gc);
    auto past = Generated();
    ASSERT_NE(past, nullptr);
    // Light and viewer both lie along z, so the half vector does too and its dot product with this
    // normal is 3. With a factor of 1, red is 0.5 x 255 x 0.9 = 114.75.
    const float along[3] = {0.0f, 0.0f, 3.0f};
    v = Compiled(past, along);
    const float* specular = gc->Attrib.Lighting.FrontMaterial.Specular;
    EXPECT_EQ(v.FrontColor[0], 0.5f * S * specular[0]);
    EXPECT_EQ(v.FrontColor[1], 0.25f * S * specular[1]);
    EXPECT_EQ(v.FrontColor[2], 0.125f * S * specular[2]);
}

TEST_F(CompiledLighting, AFirstLightFacingAwayAddsOnlyItsAmbientTerm) {
    for (bool rgba : {true, false}) {
        SCOPED_TRACE(rgba ? "RGBA" : "colour index");
        gc->Visual.RgbaMode = rgba;
        gc->Attrib.Lighting.FrontMaterial.Shininess = 8.0f;
        LightSetup away = Key;
        // Reversing the direction makes the first light's dot product negative for the normal
        // below, whose product with Key is positive. With its ambient also zero, that light should
        // change nothing.
        for (int c = 0; c < 3; ++c) away.Direction[c] = -Key.Direction[c];
        away.Ambient[0] = away.Ambient[1] = away.Ambient[2] = 0.0f;
        UseLights({away, Key});
        auto two = Generated();
        ASSERT_NE(two, nullptr);
        const float n[3] = {0.1f, 0.3f, 0.9f};
        // The result is taken now because generating the single-light procedure overwrites this
        // one.
        const VertexRecord both = Compiled(two, n);
        UseLights({Key});
        auto alone = Generated();
        ASSERT_NE(alone, nullptr);
        const VertexRecord single = Compiled(alone, n);
        EXPECT_EQ(std::memcmp(both.FrontColor, single.FrontColor, sizeof both.FrontColor), 0);
        // The packed word is a product of RGBA lighting, so it is compared only in that mode.
        if (rgba) {
            EXPECT_EQ(both.PackedColor, single.PackedColor);
        }
    }
}

TEST_F(CompiledLighting, AColourIndexPastTheSpecularIndexIsTheSpecularIndex) {
    gc->Visual.RgbaMode = 0;
    MaterialState& m = gc->Attrib.Lighting.FrontMaterial;
    // At full incidence the index is 150 + 1 x (400 - 150) = 400, which must be held to 200.
    m.AmbientIndex = 150.0f;  // the diffuse term alone passes 200
    m.DiffuseIndex = 400.0f;
    m.SpecularIndex = 200.0f;
    m.Shininess = 128.0f;
    UseLights({{{0.0f, 0.0f, 1.0f, 0.0f}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}}});
    auto proc = Generated();
    ASSERT_NE(proc, nullptr);
    const float n[3] = {0.0f, 0.0f, 1.0f};
    EXPECT_EQ(Compiled(proc, n).FrontColor[0], 200.0f);
    // A specular sum of at least 1 gives the specular index at once.
    UseLights({{{0.0f, 0.0f, 1.0f, 0.0f}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}}});
    // With no diffuse light and an ambient index of 0, the 200 expected now can come only from the
    // specular part.
    m.AmbientIndex = 0.0f;
    gc->DirtyBits = 0x20;
    ValidateLighting(gc);
    auto full = Generated();
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(Compiled(full, n).FrontColor[0], 200.0f);
}

// A rotated modelview: compiled lighting dots the object normal with the
// object-space vectors, the pipeline the eye normal with the eye vectors.
// The dot products differ in their last bits; the colours by as much, and
// where the specular index moves across an entry, by one step of the table.
TEST_F(CompiledLighting, UnderARotatedModelviewAgreesWithinTheRoundingOfTheDotProducts) {
    const double a = 0.7, b = -0.4;  // about z, then x
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // R = Rx(b) Rz(a), column-major.
    const double r[3][3] = {{ca, -sa, 0}, {cb * sa, cb * ca, -sb}, {sb * sa, sb * ca, cb}};  // [row][col]
    MatrixRecord& m = modelview.Matrix;
    // The identity supplies the fourth row and column, since the loop below fills only the 3 x 3
    // rotation. Element row 1, column 0 goes to M[1].
    IdentityMatrix(&m);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m.M[4 * col + row] = static_cast<float>(r[row][col]);
    m.Kind = KindAffine;
    // The inverse with rows and columns exchanged: a rotation's own matrix.
    modelview.Inverse = m;
    gc->Attrib.Lighting.FrontMaterial.Shininess = 12.0f;
    UseLights({Key, Fill2});
    ASSERT_EQ(FastLightingMask(gc) & 1, 1u);
    auto proc = Generated();
    ASSERT_NE(proc, nullptr);
    const SpecularTable* t = gc->LightingDerived.FrontMaterialDerived.SpecularTableRef;
    ASSERT_NE(t, nullptr);
    // This finds the largest jump the specular factor can make between neighbouring entries,
    // counting the rise from 0 to the first entry and from the last to 1.
    double step = t->Values[0];
    for (int i = 0; i + 1 < 256; ++i) step = std::max(step, double(t->Values[i + 1] - t->Values[i]));
    step = std::max(step, 1.0 - t->Values[255]);
    double specular = 0;
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c) specular = std::max(specular, double(records[i].FrontSpecularProduct[c]));
    // Each of the two lights may land one table entry away from the reference, which costs at most
    // one step times the largest specular product. The 0.01 covers the differences in the last
    // bits of the other terms.
    const double tolerance = 2.0 * step * specular + 0.01;
    std::mt19937 rng(8107);
    const std::vector<float> normals = RandomNormals(rng, 500, 1.0);
    for (size_t i = 0; i + 3 <= normals.size(); i += 3) {
        const float* n = &normals[i];
        // The reference gets the normal already in eye space, rotated in double precision and
        // rounded once to float, while the compiled code gets the object normal n.
        float eye[3];
        for (int row = 0; row < 3; ++row)
            eye[row] = static_cast<float>(r[row][0] * n[0] + r[row][1] * n[1] + r[row][2] * n[2]);
        const VertexRecord got = Compiled(proc, n);
        const VertexRecord want = Reference(eye);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.FrontColor[c], want.FrontColor[c], tolerance) << c;
        for (int k = 0; k < 32; k += 8) {
            const int g = int(got.PackedColor >> k & 0xFF), w = int(want.PackedColor >> k & 0xFF);
            // Two values less than the tolerance apart can round to integers that differ by up to
            // its ceiling: 0.4 and 0.6 are 0.2 apart but become 0 and 1.
            EXPECT_LE(std::abs(g - w), int(std::ceil(tolerance))) << "byte " << k / 8;
        }
        if (HasFailure()) return;
    }
}

// glMaterial may change the shininess between glBegin and glEnd, which
// replaces the table without a new procedure; a table that could not be
// made leaves no specular term.
TEST_F(CompiledLighting, TheSpecularTableIsTheMaterialsWhenTheCodeRuns) {
    for (bool rgba : {true, false}) {
        SCOPED_TRACE(rgba ? "RGBA" : "colour index");
        gc->Visual.RgbaMode = rgba;
        MaterialState& m = gc->Attrib.Lighting.FrontMaterial;
        m.Shininess = 10.0f;
        UseLights({Key, Fill2});
        auto proc = Generated();
        ASSERT_NE(proc, nullptr);
        m.Shininess = 60.0f;
        // The material is changed the way it would be inside a primitive, by notifying the
        // lighting without a full validation. The procedure isn't generated again, so it must not
        // have the old table's address built in.
        MaterialChanged(gc, MaterialShininessChanged, 0);
        std::mt19937 rng(60);
        const std::vector<float> normals = RandomNormals(rng, 100, 1.2);
        MaterialDerived& d = gc->LightingDerived.FrontMaterialDerived;
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass ? "no table" : "new table");
            // Compiled code and reference both have to cope with a null table by leaving out the
            // specular term; reading through the pointer unchecked would crash.
            if (pass) d.SpecularValues = nullptr;
            for (size_t i = 0; i + 3 <= normals.size(); i += 3) {
                ExpectSameRecord(Compiled(proc, &normals[i]), Reference(&normals[i]));
                if (HasFailure()) return;
            }
        }
        // The pointer is restored from the table reference, which the second pass left alone, so
        // the next mode starts from consistent state.
        d.SpecularValues = d.SpecularTableRef->Values;
    }
}

TEST_F(CompiledLighting, RunningOutOfNodesFailsTheGeneration) {
    gc->Attrib.Lighting.FrontMaterial.Shininess = 16.0f;
    UseLights({Key, Fill2, Rim, Bright, Key, Rim, Fill2, Key});
    // The same eight lights generate with a full pool, which shows that the failure below comes
    // from the shortage of nodes and not from the lights.
    ASSERT_NE(Generated(), nullptr);
    auto proc = Harness([&](uint8_t* out) {
        // The pool is cut down inside the body, after the harness has begun the generation and
        // emitted its prologue. The 200 nodes left are too few for eight lights.
        gc->CodegenState.NodePoolNext = &gc->NodePool[NodePoolSize - 200];
        return GenLighting(gc, out, Temps().data());
    });
    EXPECT_EQ(proc, nullptr);
    EXPECT_TRUE(CodeGenerationFailed(gc));
}

TEST_F(CompiledLighting, TheFastCaseExcludesWhatTheCodeDoesNotCompute) {
    BaseState();
    // The fast mask for an eligible state is the front and unlit needs together, so this is the
    // value each case must start from.
    const uint32_t needs = gc->Needs.NeedsFront | gc->Needs.NeedsUnlit;
    ASSERT_EQ(FastLightingMask(gc), needs);
    struct Case {
        const char* Name;
        // The lambdas capture nothing and so convert to plain function pointers; the context and
        // the lights reach them as arguments.
        void (*Change)(GLContext*, LightSource*);
    } cases[] = {
        {"positional light", [](GLContext*, LightSource* s) { s[0].EyePosition[3] = 1.0f; }},
        {"spot light", [](GLContext*, LightSource* s) { s[0].SpotCutoff = 45.0f; }},
        {"local viewer", [](GLContext* gc, LightSource*) { gc->Attrib.Lighting.LightModelState.LocalViewer = 1; }},
        {"two-sided", [](GLContext* gc, LightSource*) { gc->Span.RasterModeFlags |= RasterTwoSided; }},
        {"lighting off", [](GLContext* gc, LightSource*) { gc->Attrib.Enable.EnableFlags &= ~EnableLighting; }},
        {"fog", [](GLContext* gc, LightSource*) { gc->Attrib.Enable.EnableFlags |= EnableFog; }},
        {"colour material", [](GLContext* gc, LightSource*) { gc->Attrib.Enable.EnableFlags |= EnableColorMaterial; }},
        {"normalize", [](GLContext* gc, LightSource*) { gc->Attrib.Enable.EnableFlags |= EnableNormalize; }},
        {"general inverse", [](GLContext* gc, LightSource*) { gc->MatrixStacks.ModelviewTop->Inverse.Kind = KindGeneral; }},
        {"shifted colour index",
         [](GLContext* gc, LightSource*) {
             // Index mode by itself is accepted, as the index cases of the bit-for-bit test
             // assert; here a shift is added to it.
             gc->Visual.RgbaMode = 0;
             gc->Attrib.Lighting.FrontMaterial.IndexShift = 1.0f;
         }},
        {"colour scale other than 255", [](GLContext* gc, LightSource*) { gc->Constants.ColorScale.Green = 63.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BaseState();
        // This confirms that the state was eligible before the change, so a zero mask afterwards
        // is the effect of that one change.
        ASSERT_EQ(FastLightingMask(gc), needs);
        c.Change(gc, lights);
        gc->DirtyBits = 0x20;
        ValidateLighting(gc);
        EXPECT_EQ(FastLightingMask(gc), 0u);
    }
    BaseState();
    // Without a front lit colour to make, the needs come back unchanged.
    gc->Needs.NeedsFront = 0x40;
    // Fog alone brought the mask to 0 above, but with no lit front colour to make it doesn't
    // matter, and the result is 40h | 4h = 44h.
    gc->Needs.NeedsUnlit = 0x4;
    gc->Attrib.Enable.EnableFlags |= EnableFog;
    EXPECT_EQ(FastLightingMask(gc), 0x44u);
}

}  // namespace
