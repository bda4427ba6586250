// The depth and stencil buffer objects over memory the tests own: the
// formats the initialisers set, the depth tests by function, the clears,
// and the stencil tables with the procedures that read them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/buffer_set.h"
#include "frame/surfaces.h"
#include "include/gl_enums.h"
#include "raster/depth_buffer.h"
#include "raster/stencil_buffer.h"

namespace {

// Window coordinates reach the buffer procedures with this bias added, and the fixture puts the
// same value in the context. A test therefore passes Bias + x for column x, while the helpers that
// look into the memory directly take x without it.
constexpr int32_t Bias = 6144;
constexpr int32_t Width = 40, Height = 12;

// The block comes from malloc, so its contents are undefined and nothing may count on zeroes.
// TestFree hands it back to the same heap.
void* TestAlloc(GLContext*, size_t size) { return std::malloc(size); }
void* FailingAlloc(GLContext*, size_t) { return nullptr; }
void TestFree(GLContext*, void* block) { std::free(block); }

struct AccessCall {
    bool begin;
    uint32_t mask;
};
// Calls are kept in order, so a test can check that a begin comes before its end as well as how
// many there were. The mask is logged for both sides.
std::vector<AccessCall> AccessLog;
// What RecordBegin returns. 0 plays a refused access; SetUp puts it back to 1 so one test's
// refusal can't leak into the next.
int32_t AccessAnswer = 1;
int32_t RecordBegin(GLContext*, uint32_t mask) {
    AccessLog.push_back({true, mask});
    return AccessAnswer;
}
void RecordEnd(GLContext*, uint32_t mask) { AccessLog.push_back({false, mask}); }

class BufferTest : public ::testing::Test {
protected:
    // The context comes from calloc, so a field that isn't set here or in a test is zero. The log
    // and the answer are globals that outlive a test, which is why they are reset here.
    void SetUp() override {
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->Constants.WindowBiasX = Bias;
        gc->Constants.WindowBiasY = Bias;
        gc->Services.Alloc = TestAlloc;
        gc->Services.Free = TestFree;
        AccessLog.clear();
        AccessAnswer = 1;
    }
    void TearDown() override {
        // The tables have to go before the context, because the release reads both the table
        // pointers and the Free service out of it. In the depth tests the pointers still hold
        // calloc's zeroes and there is nothing to free.
        ReleaseStencilTables(&gc->StencilBufferObj.Base, gc);
        std::free(gc);
    }
    // The box holds biased corners with an exclusive right and bottom edge. SetClipBox(5, 3, 9, 4)
    // gives 6149, 6147, 6158, 6151, which covers columns 5 to 13 and rows 3 to 6. A width or
    // height of 0 makes the two edges equal, an empty box.
    void SetClipBox(int32_t x, int32_t y, int32_t width, int32_t height) {
        gc->ClipBox[0] = Bias + x;
        gc->ClipBox[1] = Bias + y;
        gc->ClipBox[2] = Bias + x + width;
        gc->ClipBox[3] = Bias + y + height;
    }
    GLContext* gc = nullptr;
};

// --- Depth -------------------------------------------------------------------------

struct DepthFormat {
    void (*init)(DepthBuffer*);
    // bufferMax is on the fixed-point scale of incoming depths and shift brings such a depth down
    // to the stored scale: 0xFFFF0000 >> 16 = 0xFFFF. With 32 bits the shift is 0 and storedMax is
    // the element's full range, not bufferMax shifted.
    uint32_t elementSize, bits, bufferMax, shift, storedMax;
    // Equals 2 to the power of shift: 1 << 16 = 65536 for 16 bits, 1 << 0 = 1 for 32.
    float step;  // one stored step in fixed-point units
    uint8_t (*store)(DepthBuffer*, int32_t, int32_t, uint32_t);
    uint32_t (*fetch)(DepthBuffer*, int32_t, int32_t);
};

TEST_F(BufferTest, InitialisersSetTheFormatOfTheirWidth) {
    const DepthFormat formats[] = {
        {InitDepthBuffer16, 2, 16, 0xFFFF0000u, 16, 0xFFFF, 65536.0f, StoreDepth16, FetchDepth16},
        {InitDepthBuffer32, 4, 32, 0x7FC00000u, 0, 0xFFFFFFFFu, 1.0f, StoreDepth32, FetchDepth32},
    };
    for (const DepthFormat& format : formats) {
        SCOPED_TRACE(format.bits);
        DepthBuffer buffer;
        // Garbage instead of zeroes, so that a field the initialiser forgets shows up even where
        // the expected value is 0, as with the origin and the value base.
        std::memset(&buffer, 0x5C, sizeof buffer);
        format.init(&buffer);
        EXPECT_EQ(buffer.Base.BufferElementSize, format.elementSize);
        EXPECT_EQ(uint32_t(buffer.Base.BufferBits), format.bits);
        EXPECT_EQ(buffer.Base.BufferOriginX, 0);
        EXPECT_EQ(buffer.Base.BufferOriginY, 0);
        EXPECT_EQ(buffer.DepthBufferMax, format.bufferMax);
        EXPECT_EQ(buffer.DepthShift, format.shift);
        EXPECT_EQ(buffer.DepthStoredMax, format.storedMax);
        EXPECT_EQ(buffer.DepthValueMask, 0xFFFFFFFFu);
        EXPECT_EQ(buffer.DepthValueBase, 0u);
        EXPECT_EQ(buffer.DepthFunc, uint32_t(GL_LESS));
        EXPECT_EQ(buffer.PolygonOffsetResolution, format.step);
        EXPECT_EQ(buffer.Base.BufferResizeProc, ResizeDepthBuffer);
        EXPECT_EQ(buffer.Base.BufferAttachProc, AttachDepthBuffer);
        EXPECT_EQ(buffer.Base.BufferDetachProc, DetachDepthBuffer);
        EXPECT_EQ(buffer.DepthPickProc, PickDepthProc);
        EXPECT_EQ(buffer.DepthClearProc, ClearDepthBuffer);
        EXPECT_EQ(buffer.DepthStoreProc, format.store);
        EXPECT_EQ(buffer.DepthFetchProc, format.fetch);
    }
}

// A depth buffer of Width x Height elements of the given size over owned
// memory, attached through a system-memory surface.
class DepthTest : public BufferTest {
protected:
    // The order matters. The memory is sized before its address goes into the surface, since
    // assign may move it, and init runs before the attach, which may load a saved format over the
    // initialiser's values. Calling this again in one test replaces the memory and starts from a
    // fresh format.
    void Attach(void (*init)(DepthBuffer*), int32_t surfaceBits) {
        InitMemoryBuffer(&surface, surfaceBits);
        elementSize = surface.ElementBytes;
        // 0xEE marks bytes that nothing has written; the clear tests look for it outside the box.
        memory.assign(size_t(Width) * Height * elementSize, 0xEE);
        surface.Base = memory.data();
        surface.Width = Width;
        surface.Height = Height;
        surface.Pitch = Width * elementSize;
        buffer = &gc->DepthBufferObj;
        init(buffer);
        buffer->Base.BufferAttachProc(&buffer->Base, &surface, gc);
    }
    // The chip back-end's format for 24-bit visuals.
    void Use24BitFormat() {
        // Only the scale changes: elements stay 4 bytes wide as InitDepthBuffer32 set them, and
        // 0x7F7FFF00 >> 8 = 0x7F7FFF is the largest depth a clear stores. Call it after Attach,
        // which sets the buffer pointer and whose init would overwrite these fields.
        buffer->DepthBufferMax = 0x7F7FFF00u;
        buffer->DepthShift = 8;
        buffer->DepthStoredMax = 0xFFFFFF;
    }
    // Takes buffer coordinates without the bias. A 16-bit element fills the low two bytes of the
    // zeroed value on this little-endian target, so the result is zero-extended.
    uint32_t Element(int32_t x, int32_t y) const {
        uint32_t value = 0;
        std::memcpy(&value, &memory[(size_t(y) * Width + x) * elementSize], elementSize);
        return value;
    }
    void SetElement(int32_t x, int32_t y, uint32_t value) {
        std::memcpy(&memory[(size_t(y) * Width + x) * elementSize], &value, elementSize);
    }
    SurfaceBuffer surface{};
    std::vector<uint8_t> memory;
    int32_t elementSize = 0;
    DepthBuffer* buffer = nullptr;
};

// Stored and incoming values; the high value has the top bit set, so a
// signed comparison would order it below 1.
struct DepthPair {
    uint32_t stored, incoming;
};

// Runs each function over five stored and incoming pairs, without and then with depth writes, for
// both element widths. A pass pattern holds one digit per pair: GL_LESS is 10010, as 0x0FFF <
// 0x1000 and 1 < high pass and the other three fail.
TEST_F(DepthTest, EveryFunctionComparesUnsignedAndStoresOnlyWhenWriting) {
    struct Layout {
        void (*init)(DepthBuffer*);
        int32_t surfaceBits;
        uint32_t high;
        int32_t group;
    };
    const Layout widths[] = {{InitDepthBuffer16, 16, 0xFFFF, 0}, {InitDepthBuffer32, 32, 0x80000000u, 16}};
    // Pass pattern over the pairs, by function from GL_NEVER.
    const char* const passes[8] = {"00000", "10010", "01000", "11010", "00101", "10111", "01101", "11111"};
    for (const Layout& width : widths) {
        Attach(width.init, width.surfaceBits);
        const DepthPair pairs[5] = {
            {0x1000, 0x0FFF}, {0x1000, 0x1000}, {0x1000, 0x1001}, {width.high, 1}, {1, width.high}};
        for (int write = 0; write < 2; ++write) {
            for (int function = 0; function < 8; ++function) {
                // The procedure table has 16 entries per width: eight functions that write, then
                // the same eight that don't. GL_LEQUAL without writes on 32 bits is 3 + 8 + 16 =
                // 27.
                const int32_t index = function + (write ? 0 : 8) + width.group;
                buffer->DepthPickProc(gc, buffer, index);
                ASSERT_EQ(buffer->DepthFragmentTestProc, DepthTestStoreTable[index]);
                for (int p = 0; p < 5; ++p) {
                    SCOPED_TRACE(::testing::Message() << "bits " << width.surfaceBits << " write " << write
                                                      << " function " << function << " pair " << p);
                    const int32_t x = 3 + p, y = 2;
                    SetElement(x, y, pairs[p].stored);
                    // Incoming depths are on the fixed-point scale, so the stored-scale value is
                    // shifted up first: 0x0FFF becomes 0x0FFF0000 for 16 bits and stays as it is
                    // for 32.
                    const uint32_t z = pairs[p].incoming << buffer->DepthShift;
                    const bool pass = passes[function][p] == '1';
                    // The snapshot is taken after the stored value is set and before the test
                    // runs. The tested element is then patched with its current value, so the
                    // final comparison fails only when some other element changed.
                    std::vector<uint8_t> expected = memory;
                    EXPECT_EQ(buffer->DepthFragmentTestProc(buffer, Bias + x, Bias + y, z), pass ? 1 : 0);
                    EXPECT_EQ(Element(x, y), pass && write ? pairs[p].incoming : pairs[p].stored);
                    const uint32_t now = Element(x, y);
                    std::memcpy(&expected[(size_t(y) * Width + x) * elementSize], &now, elementSize);
                    EXPECT_TRUE(expected == memory) << "another element changed";
                    // Fetches zero-extend.
                    EXPECT_EQ(buffer->DepthFetchProc(buffer, Bias + x, Bias + y), Element(x, y));
                }
            }
        }
    }
}

// The origin is added to the unbiased position and the base to the shifted depth: window (3, 4)
// with origin (2, 1) is element (5, 5), and 0x12345678 >> 8 = 0x123456, plus 5 is 0x12345B. A
// fetch returns the element with the base still in it.
TEST_F(DepthTest, StoreShiftsAndAddsTheBaseAndHonoursTheOrigin) {
    Attach(InitDepthBuffer32, 32);
    Use24BitFormat();
    buffer->DepthValueBase = 5;
    buffer->Base.BufferOriginX = 2;
    buffer->Base.BufferOriginY = 1;
    EXPECT_EQ(buffer->DepthStoreProc(buffer, Bias + 3, Bias + 4, 0x12345678u), 1);
    EXPECT_EQ(Element(5, 5), 0x123456u + 5);
    EXPECT_EQ(buffer->DepthFetchProc(buffer, Bias + 3, Bias + 4), 0x123456u + 5);

    // Attaching again runs the initialiser, which puts the origin and the base back to 0. The
    // store below gives 0xFFFF + 0x10 = 0x1000F, and its low 16 bits are 0x000F.
    Attach(InitDepthBuffer16, 16);
    buffer->DepthValueBase = 0x10;
    buffer->DepthStoreProc(buffer, Bias + 1, Bias + 1, 0xFFFF0000u);
    EXPECT_EQ(Element(1, 1), 0x000Fu) << "the sum is kept to the element's 16 bits";
}

// A case with 24 depth bits uses the 4-byte element with the 24-bit scale; a 16-bit case uses the
// first two bytes alone.
struct DepthClearCase {
    int32_t depthBits;
    double depth;
    uint8_t bytes[4];  // the element as it lies in memory
};

class DepthClearTest : public DepthTest, public ::testing::WithParamInterface<DepthClearCase> {};

TEST_P(DepthClearTest, StoresTheScaledDepthInsideTheClipBoxOnly) {
    const DepthClearCase& c = GetParam();
    if (c.depthBits == 16) {
        Attach(InitDepthBuffer16, 16);
    } else {
        Attach(InitDepthBuffer32, 32);
        Use24BitFormat();
    }
    gc->Attrib.Depth.DepthWriteMask = 1;
    gc->Attrib.Depth.ClearDepth = c.depth;
    // Differs from the initialiser's GL_LESS, so the check after the clear proves that the clear
    // also loads the context's depth function into the buffer.
    gc->Attrib.Depth.DepthFunc = GL_GEQUAL;
    SetClipBox(5, 3, 9, 4);
    buffer->DepthClearProc(buffer);
    EXPECT_EQ(buffer->DepthFunc, uint32_t(GL_GEQUAL));
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
            // Right and bottom edges are exclusive. Each byte of the buffer is checked, so a clear
            // that runs one column or row too far is caught.
            const bool inside = x >= 5 && x < 14 && y >= 3 && y < 7;
            const uint8_t* at = &memory[(size_t(y) * Width + x) * elementSize];
            for (int32_t b = 0; b < elementSize; ++b)
                ASSERT_EQ(at[b], inside ? c.bytes[b] : 0xEE) << "x " << x << " y " << y << " byte " << b;
        }
}

// The product is shifted down and stored low byte first: 0x7FFF8000 >> 16 = 0x7FFF lies as FF 7F,
// and 0x3FBFFF80 >> 8 = 0x3FBFFF as FF BF 3F 00.
INSTANTIATE_TEST_SUITE_P(
    Formats, DepthClearTest,
    ::testing::Values(DepthClearCase{16, 0.5, {0xFF, 0x7F}},  // 0xFFFF0000 x 0.5 = 0x7FFF8000
                      DepthClearCase{16, 1.0, {0xFF, 0xFF}}, DepthClearCase{16, 0.0, {0x00, 0x00}},
                      DepthClearCase{24, 0.5, {0xFF, 0xBF, 0x3F, 0x00}},  // 0x7F7FFF00 x 0.5 = 0x3FBFFF80
                      DepthClearCase{24, 1.0, {0xFF, 0x7F, 0x7F, 0x00}}, DepthClearCase{24, 0.0, {0, 0, 0, 0}}));

// Each clear has a single reason to do nothing: first the write mask with a full box, then zero
// width, then zero height. A depth of 1.0 would leave 0xFF bytes, which differ from the 0xEE fill.
// The function staying GL_LESS shows that the early exit comes before it is loaded.
TEST_F(DepthTest, ClearDoesNothingWithoutDepthWritesOrOnAnEmptyBox) {
    Attach(InitDepthBuffer16, 16);
    gc->Attrib.Depth.ClearDepth = 1.0;
    gc->Attrib.Depth.DepthFunc = GL_GREATER;
    const std::vector<uint8_t> before = memory;

    gc->Attrib.Depth.DepthWriteMask = 0;
    SetClipBox(0, 0, Width, Height);
    buffer->DepthClearProc(buffer);
    gc->Attrib.Depth.DepthWriteMask = 1;
    SetClipBox(2, 2, 0, 5);
    buffer->DepthClearProc(buffer);
    SetClipBox(2, 2, 5, 0);
    buffer->DepthClearProc(buffer);
    EXPECT_EQ(memory, before);
    EXPECT_EQ(buffer->DepthFunc, uint32_t(GL_LESS));
}

// The format outlives a binding in the surface's DepthState block: a detach saves it there and the
// next attach loads it. The buffer set supplies the allocator for that block, and the test frees
// both itself at the end.
TEST_F(DepthTest, RebindingKeepsTheFormatWithTheDrawable) {
    BufferSet* set = static_cast<BufferSet*>(std::calloc(1, sizeof(BufferSet)));
    set->Services.Calloc = std::calloc;
    gc->DrawableBuffers = set;
    Attach(InitDepthBuffer32, 32);
    ASSERT_NE(surface.DepthState, nullptr);
    EXPECT_EQ(gc->BeginMode, 2u);
    EXPECT_EQ(gc->DirtyBits & 0x180, 0x180u);
    EXPECT_EQ(buffer->DepthBufferMax, 0x7FC00000u) << "a new block leaves the buffer's own format";
    Use24BitFormat();
    // This detach saves the 24-bit values set just above and clears the owner, which marks the
    // buffer as unbound.
    buffer->Base.BufferDetachProc(&buffer->Base, gc);
    EXPECT_EQ(buffer->Base.BufferOwner, nullptr);

    // The next binding starts from the initialiser's values again.
    gc->BeginMode = 0;
    // Both fields are zeroed so that the checks after the second attach can't pass on what the
    // first one left. The initialiser then resets the maximum to 0x7FC00000 and the shift to 0, so
    // the 24-bit values found afterwards can only come from the saved block.
    gc->DirtyBits = 0;
    InitDepthBuffer32(buffer);
    buffer->Base.BufferAttachProc(&buffer->Base, &surface, gc);
    EXPECT_EQ(buffer->DepthBufferMax, 0x7F7FFF00u);
    EXPECT_EQ(buffer->DepthShift, 8u);
    EXPECT_EQ(buffer->DepthStoredMax, 0xFFFFFFu);
    EXPECT_EQ(buffer->DepthValueMask, 0xFFFFFFFFu);
    EXPECT_EQ(buffer->DepthValueBase, 0u);
    EXPECT_EQ(gc->BeginMode, 2u);
    EXPECT_EQ(gc->DirtyBits & 0x180, 0x180u);

    // Detaching an unowned buffer saves nothing.
    buffer->Base.BufferDetachProc(&buffer->Base, gc);
    // The owner is already null here. If the second detach saved all the same, the block's shift
    // would become 3 instead of staying 8.
    buffer->DepthShift = 3;
    buffer->Base.BufferDetachProc(&buffer->Base, gc);
    EXPECT_EQ(static_cast<DepthStateBlock*>(surface.DepthState)->Shift, 8u);
    std::free(surface.DepthState);
    std::free(set);
}

// --- Stencil -----------------------------------------------------------------------

class StencilTest : public BufferTest {
protected:
    // The base fixture runs first because it creates the context. No surface is attached: address,
    // width and owner are set by hand, and the owner matters because the stencil procedures are
    // called with the buffer alone. The 0xAA fill has set and clear bits in both halves, so masked
    // writes show.
    void SetUp() override {
        BufferTest::SetUp();
        gc->Visual.HasStencil = 1;
        gc->Visual.StencilBits = 8;
        StencilAttribs& s = gc->Attrib.Stencil;
        s.StencilFunc = GL_ALWAYS;
        s.StencilValueMask = 0xFF;
        s.StencilWriteMask = 0xFF;
        s.StencilFail = s.StencilDepthFail = s.StencilDepthPass = GL_KEEP;
        buffer = &gc->StencilBufferObj;
        InitStencilBuffer(buffer);
        memory.assign(size_t(Width) * Height, 0xAA);
        buffer->Base.BufferBaseAddress = memory.data();
        buffer->Base.BufferOuterWidth = Width;
        buffer->Base.BufferOwner = gc;
        gc->BufferControl.BeginAccessProc = RecordBegin;
        gc->BufferControl.EndAccessProc = RecordEnd;
    }
    // The tables are worked out from the stencil attributes ahead of use, so call this after each
    // change of function, reference, masks or operations; without the dirty bits the refresh
    // leaves the old tables in place.
    void Build() {
        gc->TableDirtyBits = 0x6;
        buffer->StencilRefreshProc(gc, buffer);
    }
    uint8_t& At(int32_t x, int32_t y) { return memory[size_t(y) * Width + x]; }
    StencilBuffer* buffer = nullptr;
    std::vector<uint8_t> memory;
};

// 0x9 has neither of the two bits that Build sets, so the refresh leaves the tables null. 0x4
// alone is enough for both the test table and an operation table to appear.
TEST_F(StencilTest, InitialiserInstallsTheProceduresAndLeavesTheTablesUnbuilt) {
    EXPECT_EQ(buffer->Base.BufferElementSize, 1u);
    EXPECT_EQ(buffer->Base.BufferReleaseProc, ReleaseStencilTables);
    EXPECT_EQ(buffer->StencilRefreshProc, RefreshStencilTables);
    EXPECT_EQ(buffer->StencilStoreProc, StoreStencil);
    EXPECT_EQ(buffer->StencilFetchProc, FetchStencil);
    EXPECT_EQ(buffer->StencilTestProc, TestStencil);
    EXPECT_EQ(buffer->StencilFailOpProc, StencilFailOp);
    EXPECT_EQ(buffer->StencilDepthFailOpProc, StencilDepthFailOp);
    EXPECT_EQ(buffer->StencilDepthPassOpProc, StencilDepthPassOp);
    EXPECT_EQ(buffer->StencilClearProc, ClearStencilBuffer);
    EXPECT_EQ(buffer->StencilTestTable, nullptr);

    // Only the stencil table bits trigger a build.
    gc->TableDirtyBits = 0x9;
    buffer->StencilRefreshProc(gc, buffer);
    EXPECT_EQ(buffer->StencilTestTable, nullptr);
    gc->TableDirtyBits = 0x4;
    buffer->StencilRefreshProc(gc, buffer);
    EXPECT_NE(buffer->StencilTestTable, nullptr);
    EXPECT_NE(buffer->StencilDepthPassTable, nullptr);
}

// GL's result of each operation, written independently of the tables.
uint32_t OperationResult(uint32_t operation, uint32_t s, uint32_t reference, uint32_t max) {
    // Works on the full stencil value before the write mask is applied. GL_INCR and GL_DECR clamp
    // instead of wrapping, and GL_INVERT as 0xFF - s flips all eight bits: 0x0F gives 0xF0.
    switch (operation) {
        case GL_ZERO: return 0;
        case GL_REPLACE: return reference;
        case GL_INCR: return s < max ? s + 1 : max;
        case GL_DECR: return s > 0 ? s - 1 : 0;
        case GL_INVERT: return 0xFF - s;
        default: return s;
    }
}

// The three tables get neighbouring operations from the list, so tables filled from each other's
// attribute would not match, and over the six rounds each table sees each operation. All 256
// stored values are looked up for every combination.
TEST_F(StencilTest, OperationTablesFollowEveryOperationUnderTheWriteMask) {
    const uint32_t operations[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT};
    const uint32_t references[] = {0x00, 0x5A, 0xFF};
    const uint32_t writeMasks[] = {0xFF, 0xF0, 0x0F, 0x81, 0x00};
    StencilAttribs& st = gc->Attrib.Stencil;
    for (int op = 0; op < 6; ++op)
        for (uint32_t reference : references)
            for (uint32_t writeMask : writeMasks) {
                st.StencilFail = operations[op];
                st.StencilDepthFail = operations[(op + 1) % 6];
                st.StencilDepthPass = operations[(op + 2) % 6];
                st.StencilRef = uint16_t(reference);
                st.StencilWriteMask = uint16_t(writeMask);
                Build();
                const uint8_t* tables[3] = {buffer->StencilFailTable, buffer->StencilDepthFailTable,
                                            buffer->StencilDepthPassTable};
                for (int t = 0; t < 3; ++t)
                    for (uint32_t s = 0; s < 256; ++s) {
                        const uint32_t result = OperationResult(operations[(op + t) % 6], s, reference, 255);
                        // The expected byte is put together bit by bit: from the result where the
                        // write mask is 1, from the old value where it is 0. Inverting 0x0F under
                        // mask 0xF0 takes the high half of 0xF0 and keeps the low half of 0x0F,
                        // giving 0xFF.
                        uint32_t expected = 0;
                        for (uint32_t bit = 1; bit < 0x100; bit <<= 1)
                            expected |= (writeMask & bit) ? (result & bit) : (s & bit);
                        ASSERT_EQ(tables[t][s], expected) << "table " << t << " op " << operations[(op + t) % 6]
                                                          << " ref " << reference << " mask " << writeMask << " s " << s;
                    }
            }
}

// Three different operations act on three adjacent bytes, so a procedure that read another's table
// would give a different byte in at least one place. The bytes on either side must keep their
// fill.
TEST_F(StencilTest, OperationsRewriteTheStoredByteThroughTheirTable) {
    StencilAttribs& st = gc->Attrib.Stencil;
    st.StencilFail = GL_INCR;
    st.StencilDepthFail = GL_DECR;
    st.StencilDepthPass = GL_INVERT;
    st.StencilWriteMask = 0xF0;
    Build();
    At(1, 1) = 0xFF;
    At(2, 1) = 0x00;
    At(3, 1) = 0x0F;
    buffer->StencilFailOpProc(buffer, Bias + 1, Bias + 1);
    buffer->StencilDepthFailOpProc(buffer, Bias + 2, Bias + 1);
    buffer->StencilDepthPassOpProc(buffer, Bias + 3, Bias + 1);
    EXPECT_EQ(At(1, 1), 0xFF) << "GL_INCR stays at the maximum";
    EXPECT_EQ(At(2, 1), 0x00) << "GL_DECR stays at 0";
    EXPECT_EQ(At(3, 1), 0xFF) << "upper bits inverted, lower kept";
    EXPECT_EQ(At(0, 1), 0xAA);
    EXPECT_EQ(At(4, 1), 0xAA);
}

// The reference is the left operand: GL_LESS passes when the masked reference is below the masked
// stored value, so 5 passes against a stored 6 and fails against 4. With mask 0x0F, 0xF1 and 0x02
// compare as 1 and 2.
struct StencilTestCase {
    uint32_t function;
    uint32_t reference, valueMask, stored;
    uint8_t pass;
};

TEST_F(StencilTest, TestFollowsEveryFunctionOnMaskedValues) {
    const StencilTestCase cases[] = {
        {GL_NEVER, 0x05, 0xFF, 0x05, 0},    {GL_ALWAYS, 0x05, 0xFF, 0x99, 1},
        {GL_LESS, 0x05, 0xFF, 0x04, 0},     {GL_LESS, 0x05, 0xFF, 0x05, 0},     {GL_LESS, 0x05, 0xFF, 0x06, 1},
        {GL_LEQUAL, 0x05, 0xFF, 0x04, 0},   {GL_LEQUAL, 0x05, 0xFF, 0x05, 1},   {GL_LEQUAL, 0x05, 0xFF, 0xF0, 1},
        {GL_EQUAL, 0x05, 0xFF, 0x05, 1},    {GL_EQUAL, 0x05, 0xFF, 0x15, 0},    {GL_NOTEQUAL, 0x05, 0xFF, 0x05, 0},
        {GL_NOTEQUAL, 0x05, 0xFF, 0x06, 1}, {GL_GREATER, 0x05, 0xFF, 0x04, 1},  {GL_GREATER, 0x05, 0xFF, 0x05, 0},
        {GL_GREATER, 0x80, 0xFF, 0x7F, 1},  {GL_GEQUAL, 0x05, 0xFF, 0x05, 1},   {GL_GEQUAL, 0x05, 0xFF, 0x06, 0},
        // The value mask applies to both sides.
        {GL_EQUAL, 0x03, 0x0F, 0x13, 1},    {GL_EQUAL, 0x03, 0x0F, 0x03, 1},    {GL_EQUAL, 0x13, 0x0F, 0x03, 1},
        {GL_LESS, 0xF1, 0x0F, 0x02, 1},     {GL_GREATER, 0xF1, 0x0F, 0x02, 0},  {GL_EQUAL, 0xFF, 0x00, 0x12, 1},
    };
    StencilAttribs& st = gc->Attrib.Stencil;
    for (const StencilTestCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "function " << c.function << " ref " << c.reference
                                          << " mask " << c.valueMask << " stored " << c.stored);
        st.StencilFunc = c.function;
        st.StencilRef = uint16_t(c.reference);
        st.StencilValueMask = uint16_t(c.valueMask);
        // Function, reference and value mask all go into the table, so it is rebuilt for each
        // case. The stored byte doesn't; it selects the entry when the test runs.
        Build();
        At(7, 4) = uint8_t(c.stored);
        EXPECT_EQ(buffer->StencilTestProc(buffer, Bias + 7, Bias + 4), c.pass);
        EXPECT_EQ(At(7, 4), c.stored) << "the test leaves the buffer alone";
    }
}

TEST_F(StencilTest, FewerStencilBitsKeepLookupsInsideTheTables) {
    // Has to be set before the build: four bits make the largest value 2^4 - 1 = 15, where GL_INCR
    // now stops.
    gc->Visual.StencilBits = 4;
    StencilAttribs& st = gc->Attrib.Stencil;
    st.StencilFunc = GL_EQUAL;
    st.StencilRef = 0x3;
    st.StencilValueMask = 0xF;
    st.StencilWriteMask = 0xF;
    st.StencilFail = GL_INCR;
    Build();
    At(0, 0) = 0x0F;
    buffer->StencilFailOpProc(buffer, Bias, Bias);
    EXPECT_EQ(At(0, 0), 0x0F) << "GL_INCR stops at 2^bits - 1";
    At(1, 0) = 0xF3;  // bits above the buffer's four
    EXPECT_EQ(buffer->StencilTestProc(buffer, Bias + 1, Bias), 1);
    // The lookup drops the upper bits, 0xF3 & 0x0F = 3, and the entry 3 + 1 = 4 replaces the whole
    // byte, so the stray upper bits are gone afterwards.
    buffer->StencilFailOpProc(buffer, Bias + 1, Bias);
    EXPECT_EQ(At(1, 0), 0x04);
}

// No build is needed, as the store takes the write mask straight from the attributes. Of 0x1C3 the
// low byte 0xC3 counts, and it has no bits in common with 0x3C, so the result is 0xAA & 0xC3 =
// 0x82.
TEST_F(StencilTest, StoreAndFetchUnderTheWriteMask) {
    gc->Attrib.Stencil.StencilWriteMask = 0x3C;
    buffer->StencilStoreProc(buffer, Bias + 2, Bias + 3, 0x1C3);
    EXPECT_EQ(At(2, 3), (0xAA & ~0x3C) | (0xC3 & 0x3C));
    EXPECT_EQ(buffer->StencilFetchProc(buffer, Bias + 2, Bias + 3), At(2, 3));
    EXPECT_EQ(At(1, 3), 0xAA);
    EXPECT_EQ(At(3, 3), 0xAA);
}

// The fixture's function is GL_ALWAYS and the fail operation is GL_ZERO, so working tables would
// pass the test and clear the byte. Getting 0 and an unchanged 0xAA therefore shows the fallback
// at work.
TEST_F(StencilTest, FailedAllocationFailsEveryTestAndKeepsTheBuffer) {
    gc->Services.Alloc = FailingAlloc;
    gc->Attrib.Stencil.StencilFail = GL_ZERO;
    Build();
    EXPECT_EQ(buffer->StencilTestProc(buffer, Bias, Bias), 0);
    buffer->StencilFailOpProc(buffer, Bias, Bias);
    EXPECT_EQ(At(0, 0), 0xAA);
    // A later build gets real tables.
    gc->Services.Alloc = TestAlloc;
    Build();
    EXPECT_EQ(buffer->StencilTestProc(buffer, Bias, Bias), 1);
    buffer->StencilFailOpProc(buffer, Bias, Bias);
    EXPECT_EQ(At(0, 0), 0x00);
}

// The pointers must be null afterwards, because TearDown releases the tables again and would
// otherwise free them twice.
TEST_F(StencilTest, ReleaseFreesAndClearsTheTables) {
    Build();
    ReleaseStencilTables(&buffer->Base, gc);
    EXPECT_EQ(buffer->StencilTestTable, nullptr);
    EXPECT_EQ(buffer->StencilFailTable, nullptr);
    EXPECT_EQ(buffer->StencilDepthFailTable, nullptr);
    EXPECT_EQ(buffer->StencilDepthPassTable, nullptr);
}

// The expected byte merges the clear value under the write mask: with 0x0F it is 0xA0 | 0x0C =
// 0xAC, with 0xF0 it is 0x30 | 0x0A = 0x3A, and with 0x00 the old 0xAA stays.
struct StencilClearCase {
    int32_t x, y, width, height;
    uint32_t writeMask;
    uint8_t inside;  // over 0xAA with clear value 0x3C
};

// The boxes range from a single byte to the whole buffer and start at odd and even columns. Each
// clear must open and close the access exactly once with the same mask, even in the last case,
// where the write mask lets no bit change.
TEST_F(StencilTest, ClearWritesTheClipBoxOnlyInsideTheAccessBracket) {
    const StencilClearCase cases[] = {
        {0, 0, Width, Height, 0xFF, 0x3C}, {3, 2, 13, 5, 0xFF, 0x3C}, {5, 1, 3, 2, 0xFF, 0x3C},
        {1, 4, 21, 3, 0xFF, 0x3C},         {7, 3, 1, 1, 0xFF, 0x3C},  {2, 2, 19, 4, 0x0F, 0xAC},
        {3, 5, 5, 2, 0xF0, 0x3A},          {0, 0, 9, 9, 0x00, 0xAA},
    };
    gc->Attrib.Stencil.StencilClear = 0x3C;
    for (const StencilClearCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height << " mask "
                                          << c.writeMask);
        // Refilled for each case, since the expected values assume 0xAA under the box as well as
        // around it.
        std::fill(memory.begin(), memory.end(), 0xAA);
        AccessLog.clear();
        gc->Attrib.Stencil.StencilWriteMask = uint16_t(c.writeMask);
        SetClipBox(c.x, c.y, c.width, c.height);
        buffer->StencilClearProc(buffer);
        ASSERT_EQ(AccessLog.size(), 2u);
        EXPECT_TRUE(AccessLog[0].begin);
        EXPECT_FALSE(AccessLog[1].begin);
        EXPECT_EQ(AccessLog[0].mask, 0x40u);
        EXPECT_EQ(AccessLog[1].mask, 0x40u);
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x) {
                const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
                ASSERT_EQ(At(x, y), inside ? c.inside : 0xAA) << "x " << x << " y " << y;
            }
    }
}

// An empty box returns before the access is asked for, so nothing is logged. A refused access is
// logged on both sides but writes nothing, although the box covers the whole buffer.
TEST_F(StencilTest, ClearSkipsAnEmptyBoxAndARefusedAccess) {
    gc->Attrib.Stencil.StencilClear = 0x11;
    SetClipBox(4, 4, 0, 3);
    buffer->StencilClearProc(buffer);
    SetClipBox(4, 4, 3, 0);
    buffer->StencilClearProc(buffer);
    EXPECT_TRUE(AccessLog.empty());

    AccessAnswer = 0;
    SetClipBox(0, 0, Width, Height);
    buffer->StencilClearProc(buffer);
    ASSERT_EQ(AccessLog.size(), 2u) << "the bracket is closed even when refused";
    EXPECT_FALSE(AccessLog[1].begin);
    for (uint8_t byte : memory) ASSERT_EQ(byte, 0xAA);

    // With no access procedures the buffer counts as addressable.
    gc->BufferControl.BeginAccessProc = nullptr;
    gc->BufferControl.EndAccessProc = nullptr;
    buffer->StencilClearProc(buffer);
    for (uint8_t byte : memory) ASSERT_EQ(byte, 0x11);
}

}  // namespace
