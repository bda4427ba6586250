// Fragments one at a time: what the fragment picker installs, the tests and
// their side effects on one-pixel fixtures, the thirty-two span depth
// compares, and the alpha-test and index-test tables with their failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/thread_state.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/depth_buffer.h"
#include "raster/fragment_ops.h"
#include "raster/picker_targets.h"
#include "raster/span_stages.h"
#include "raster/stencil_buffer.h"
#include "tests/depth_rule.h"

namespace {

// Fragment coordinates and the clip box carry this bias; DepthAt, StencilAt and the arguments of
// Draw do not. A window x of -1 is thus 6143 in a fragment.
constexpr int32_t Bias = 6144;
constexpr int32_t Width = 8, Height = 4;

// The allocator and store callbacks are plain functions with no access to the fixture, so their
// records live at namespace scope. SetUp clears them, or one test would see the entries of
// another.
std::vector<size_t> AllocSizes;
void* TestAlloc(GLContext*, size_t size) {
    AllocSizes.push_back(size);
    return std::malloc(size);
}
void* FailingAlloc(GLContext*, size_t) { return nullptr; }
void TestFree(GLContext*, void* block) { std::free(block); }

struct Stored {
    ColorBuffer* buffer;
    Fragment fragment;
};
std::vector<Stored> Stores;
void RecordStore(ColorBuffer* buffer, Fragment* fragment) {
    // The copy is taken before the argument is changed, so the record shows what the store
    // received. When two buffers are drawn, the value -99 appears in the second record if both
    // stores were handed the same fragment.
    Stores.push_back({buffer, *fragment});
    fragment->Color[0] = -99.0f;  // a store that scribbles on its argument
}
void OtherStore(ColorBuffer* buffer, Fragment* fragment) { Stores.push_back({buffer, *fragment}); }

// A context current on this thread with 16-bit depth and 8-bit stencil over
// memory of Width x Height, and front and back buffers whose stores record.
class FragmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        slot = TlsAlloc();
        // The offset is derived from the slot just allocated and has to agree with it, since the
        // context is put into that slot two lines below. Slot 3, for example, gives 0x88 + 12 =
        // 0x94.
        CurrentContextTebOffset = 0x88 + 4 * slot;
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        TlsSetValue(slot, gc);
        Stores.clear();
        AllocSizes.clear();
        gc->Services.Alloc = TestAlloc;
        gc->Services.Free = TestFree;
        ContextConstants& c = gc->Constants;
        c.WindowBiasX = c.WindowBiasY = Bias;
        c.AlphaTableSize = 256;
        gc->ClipBox[0] = Bias;
        gc->ClipBox[1] = Bias;
        gc->ClipBox[2] = Bias + Width;
        gc->ClipBox[3] = Bias + Height;
        PixelModeRecord& v = gc->Visual;
        v.RgbaMode = 1;
        v.HasDepth = v.HasStencil = 1;
        v.DepthBits = 16;
        v.StencilBits = 8;

        for (ColorBuffer* b : {&gc->FrontBuffer, &gc->BackBuffer}) {
            b->Base.BufferOwner = gc;
            b->AlphaScale = 255.0f;
            b->RedMax = 255;
        }
        gc->FrontBuffer.ColorStorePixelProc = RecordStore;
        gc->BackBuffer.ColorStorePixelProc = OtherStore;
        gc->BufferControl.FrontColorBuffer = &gc->FrontBuffer;
        gc->BufferControl.BackColorBuffer = &gc->BackBuffer;
        gc->DrawColorBuffer = &gc->FrontBuffer;
        // This has to follow the loop above, because AlphaScale is still 0 before it and the
        // division would not give a usable scale. With 256 entries and an alpha scale of 255 the
        // result is 1, so a byte alpha is its own table entry.
        c.AlphaTableScale = float(c.AlphaTableSize - 1) / gc->FrontBuffer.AlphaScale;

        DepthBuffer& depth = gc->DepthBufferObj;
        InitDepthBuffer16(&depth);
        // 0xFFFF is the largest 16-bit depth, so under GL_LESS a fragment with any smaller depth
        // passes on memory that a test has not touched.
        depthMemory.assign(size_t(Width) * Height, 0xFFFF);
        depth.Base.BufferBaseAddress = reinterpret_cast<uint8_t*>(depthMemory.data());
        depth.Base.BufferOuterWidth = Width;
        depth.Base.BufferOwner = gc;

        StencilBuffer& stencil = gc->StencilBufferObj;
        InitStencilBuffer(&stencil);
        stencilMemory.assign(size_t(Width) * Height, 0);
        stencil.Base.BufferBaseAddress = stencilMemory.data();
        stencil.Base.BufferOuterWidth = Width;
        stencil.Base.BufferOwner = gc;

        // These defaults let fragments through without side effects on stencil: the stencil
        // function passes and its three operations keep the value. A test therefore changes just
        // the state it is about, and must do so before Validate, which builds the tables from it.
        AttribState& a = gc->Attrib;
        a.Color.DrawBuffer = GL_FRONT;
        a.Color.AlphaFunc = GL_ALWAYS;
        a.Color.IndexFunc = GL_ALWAYS;
        a.Depth.DepthFunc = GL_LESS;
        a.Depth.DepthWriteMask = 1;
        StencilAttribs& s = a.Stencil;
        s.StencilFunc = GL_ALWAYS;
        s.StencilValueMask = s.StencilWriteMask = 0xFF;
        s.StencilFail = s.StencilDepthFail = s.StencilDepthPass = GL_KEEP;
    }
    void TearDown() override {
        // The stencil tables are released while the context and its Services are still intact. The
        // two test tables come from TestAlloc, which uses malloc, so free matches them, and it
        // accepts the null of a table that was never built. The context goes after everything
        // reached through it.
        ReleaseStencilTables(&gc->StencilBufferObj.Base, gc);
        std::free(gc->FrontBuffer.AlphaTestTable);
        std::free(gc->FrontBuffer.IndexTestTable);
        TlsSetValue(slot, nullptr);
        std::free(gc);
        TlsFree(slot);
    }
    // What validation does for fragments: tables, depth procedure, the picker.
    void Validate(uint32_t raster) {
        gc->Span.RasterModeFlags = raster;
        BuildStencilTables(gc);
        BuildAlphaTestTable(gc);
        BuildIndexTestTable(gc);
        // The function takes the low three bits and disabled writes add 8. GL_LESS is GL_NEVER +
        // 1, so it gives index 1 with writes and 9 without.
        const uint32_t depthIndex = (gc->Attrib.Depth.DepthFunc - GL_NEVER) + (gc->Attrib.Depth.DepthWriteMask ? 0 : 8);
        PickDepthProc(gc, &gc->DepthBufferObj, int32_t(depthIndex));
        // The flags stored at the top must be in place before this call, because the picker
        // chooses the procedures from them. Draw calls through FragmentProc and so depends on
        // Validate having run.
        PickFragmentStore(gc);
    }
    void UseIndexVisual(uint32_t bits) {
        gc->Visual.RgbaMode = 0;
        gc->Visual.IndexMode = 1;
        gc->Visual.IndexBits = bits;
    }
    uint16_t& DepthAt(int32_t x, int32_t y) { return depthMemory[size_t(y) * Width + x]; }
    uint8_t& StencilAt(int32_t x, int32_t y) { return stencilMemory[size_t(y) * Width + x]; }
    void Draw(int32_t x, int32_t y, uint16_t depth, float alpha, float index = 0.0f) {
        // A fragment's z holds the 16-bit depth in its upper half, so depth 50 is passed as 50 <<
        // 16 and is expected back from the buffer as 50.
        Fragment fragment{Bias + x, Bias + y, uint32_t(depth) << 16, {index, 0.0f, 0.0f, alpha}};
        gc->Procs.FragmentProc(gc->DrawColorBuffer, &fragment);
    }

    DWORD slot = 0;
    GLContext* gc = nullptr;
    std::vector<uint16_t> depthMemory;
    std::vector<uint8_t> stencilMemory;
};

// --- The picker -------------------------------------------------------------------

TEST_F(FragmentTest, PickerChoosesTheTestsAndTheStoreByDrawBuffer) {
    const FragmentProcType front = RecordStore;
    // OtherStore serves as a marker that none of the other rows expects. The GL_LEFT row expects
    // to find it in both slots, which shows that the picker wrote neither of them.
    const FragmentProcType unchanged = OtherStore;  // preset into both slots
    struct Case {
        const char* name;
        bool rgba;
        uint32_t raster;
        uint32_t drawBuffer;
        bool both;
        // The expected procedures form a chain: fragment is the entry point and store is what it
        // ends in. Without tests and with one buffer both are the buffer's own store, so nothing
        // clips. DrawColorBuffer stays at the front buffer for all rows, which is why the GL_BACK
        // and GL_AUX rows expect the front store as well.
        FragmentProcType fragment, store;
    } cases[] = {
        {"no test, front: straight to the store", true, 0, GL_FRONT, false, front, front},
        {"alpha", true, RasterAlphaTest, GL_BACK, false, FragmentAlpha, front},
        {"alpha, stencil, depth", true, RasterAlphaTest | RasterStencilTest | RasterDepthTest, GL_FRONT, false,
         FragmentAlphaStencilDepth, front},
        {"stencil, depth", true, RasterStencilTest | RasterDepthTest, GL_AUX3, false, FragmentStencilDepth, front},
        {"index test ignored in RGBA", true, RasterIndexTest, GL_FRONT, false, front, front},
        {"index test, depth", false, RasterIndexTest | RasterDepthTest, GL_FRONT, false, FragmentIndexDepth, front},
        {"alpha test ignored in colour index", false, RasterAlphaTest | RasterStencilTest, GL_FRONT, false,
         FragmentStencil, front},
        {"index, stencil, depth", false, RasterIndexTest | RasterStencilTest | RasterDepthTest, GL_AUX0, false,
         FragmentIndexStencilDepth, front},
        {"none, no test", true, 0, GL_NONE, false, StoreFragmentScissor, StoreFragmentNone},
        {"none, depth", true, RasterDepthTest, GL_NONE, false, FragmentDepth, StoreFragmentNone},
        {"front and back, both buffers", true, 0, GL_FRONT_AND_BACK, true, StoreFragmentScissor, StoreFragmentBoth},
        {"front and back, single buffered", true, RasterStencilTest, GL_FRONT_AND_BACK, false, FragmentStencil,
         front},
        {"a value that is no draw buffer", true, RasterDepthTest, GL_LEFT, false, unchanged, unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gc->Visual.RgbaMode = c.rgba;
        gc->Span.RasterModeFlags = c.raster;
        gc->Attrib.Color.DrawBuffer = c.drawBuffer;
        gc->BufferControl.DrawBothBuffers = c.both;
        // Both slots are reset for each row, so a procedure left by the previous row cannot
        // satisfy the next one.
        gc->Procs.FragmentProc = gc->Procs.StoreFragmentProc = unchanged;
        PickFragmentStore(gc);
        EXPECT_EQ(gc->Procs.FragmentProc, c.fragment);
        EXPECT_EQ(gc->Procs.StoreFragmentProc, c.store);
    }
}

// --- One-pixel fixtures ----------------------------------------------------------

TEST_F(FragmentTest, TestsDropFragmentsAndApplyTheirStencilAndDepthEffects) {
    struct Case {
        const char* name;
        uint32_t raster;
        uint32_t drawBuffer;
        // Applied to the default attributes after the fixture is rebuilt and before Validate, so
        // the tables and procedures reflect the changes of this row alone.
        void (*state)(AttribState&);
        uint8_t stencilBefore;
        uint16_t depthBefore;
        uint16_t z;
        float alpha;
        bool stored;
        uint8_t stencilAfter;
        uint16_t depthAfter;
    } cases[] = {
        {"alpha GEQUAL 0.5 passes 127.5, the byte 128", RasterAlphaTest, GL_FRONT,
         [](AttribState& a) {
             a.Color.AlphaFunc = GL_GEQUAL;
             a.Color.AlphaRef = 0.5f;
         },
         0, 100, 50, 127.5f, true, 0, 100},
        {"alpha GEQUAL 0.5 drops 127.4, the byte 127", RasterAlphaTest | RasterDepthTest, GL_FRONT,
         [](AttribState& a) {
             // The reference 0.5 scales to 127.5 and rounds to 128, while alpha 127.4 rounds to
             // 127 and fails. Depth 50 would pass against 100, so the unchanged 100 shows that the
             // alpha test ends the fragment before depth is written.
             a.Color.AlphaFunc = GL_GEQUAL;
             a.Color.AlphaRef = 0.5f;
         },
         0, 100, 50, 127.4f, false, 0, 100},
        {"stencil failure takes the fail operation", RasterStencilTest | RasterDepthTest, GL_FRONT,
         [](AttribState& a) {
             // The stored 0 differs from the reference 1, so the test fails and GL_REPLACE writes
             // 1. Either depth operation would have left 0xFF instead. Depth 50 would pass against
             // 100, yet the buffer must keep 100.
             a.Stencil.StencilFunc = GL_EQUAL;
             a.Stencil.StencilRef = 1;
             a.Stencil.StencilFail = GL_REPLACE;
             a.Stencil.StencilDepthFail = a.Stencil.StencilDepthPass = GL_INVERT;
         },
         0, 100, 50, 0.0f, false, 1, 100},
        {"depth failure takes the depth-fail operation", RasterStencilTest | RasterDepthTest, GL_FRONT,
         [](AttribState& a) {
             // Depth 50 is not less than the stored 40, so the stencil goes from 5 to 6 by
             // GL_INCR. A result of 0xFA would mean that the pass operation had been taken.
             a.Stencil.StencilDepthFail = GL_INCR;
             a.Stencil.StencilDepthPass = GL_INVERT;
         },
         5, 40, 50, 0.0f, false, 6, 40},
        {"depth pass takes the depth-pass operation and stores z", RasterStencilTest | RasterDepthTest, GL_FRONT,
         [](AttribState& a) {
             // The bits of 5 inverted under the write mask 0xFF give 0xFA, and the depth buffer
             // takes 50.
             a.Stencil.StencilDepthFail = GL_INCR;
             a.Stencil.StencilDepthPass = GL_INVERT;
         },
         5, 100, 50, 0.0f, true, 0xFA, 50},
        {"stencil alone applies the depth-pass operation", RasterStencilTest, GL_FRONT,
         [](AttribState& a) {
             // The depth 50 would fail against 40, but depth testing is off in this row, so the
             // fragment counts as a depth pass and the reference 7 is written.
             a.Stencil.StencilRef = 7;
             a.Stencil.StencilDepthPass = GL_REPLACE;
         },
         0, 40, 50, 0.0f, true, 7, 40},
        {"depth writes off leave the depth buffer", RasterDepthTest, GL_FRONT,
         [](AttribState& a) { a.Depth.DepthWriteMask = 0; }, 0, 100, 50, 0.0f, true, 0, 100},
        {"GL_NONE still updates stencil and depth", RasterStencilTest | RasterDepthTest, GL_NONE,
         [](AttribState& a) { a.Stencil.StencilDepthPass = GL_INCR; }, 3, 100, 50, 0.0f, false, 4, 50},
        {"GL_NONE still takes the depth-fail operation", RasterStencilTest | RasterDepthTest, GL_NONE,
         [](AttribState& a) { a.Stencil.StencilDepthFail = GL_ZERO; }, 3, 40, 50, 0.0f, false, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new context and new memory. Since gtest has already run SetUp and will
        // run TearDown at the end, this order keeps the calls paired and releases each context
        // once.
        TearDown();
        SetUp();
        c.state(gc->Attrib);
        gc->Attrib.Color.DrawBuffer = c.drawBuffer;
        Validate(c.raster);
        // The pixel has different x and y, so swapped coordinates would touch element 17 instead
        // of 1 x 8 + 2 = 10 and leave this one unchanged.
        StencilAt(2, 1) = c.stencilBefore;
        DepthAt(2, 1) = c.depthBefore;
        Draw(2, 1, c.z, c.alpha);
        EXPECT_EQ(Stores.size(), c.stored ? 1u : 0u);
        EXPECT_EQ(StencilAt(2, 1), c.stencilAfter);
        EXPECT_EQ(DepthAt(2, 1), c.depthAfter);
        // The size check above does not stop the test on failure, so the list is tested again
        // before its first element is read.
        if (c.stored && !Stores.empty()) {
            EXPECT_EQ(Stores[0].buffer, &gc->FrontBuffer);
            EXPECT_EQ(Stores[0].fragment.X, Bias + 2);
            EXPECT_EQ(Stores[0].fragment.Y, Bias + 1);
        }
    }
}

TEST_F(FragmentTest, ClipBoxBindsEveryTestedPathButNotTheDirectStore) {
    // One step beyond each edge. The upper bounds of the clip box are exclusive: x = 8 is outside
    // and x = 7 is the last column inside.
    const int32_t outside[][2] = {{-1, 0}, {Width, 0}, {0, -1}, {0, Height}};
    Validate(0);
    // With no test enabled the entry point is the buffer's store itself, which does not look at
    // the clip box. The loop below expects that store to receive outside fragments and
    // StoreFragmentScissor to drop the same ones.
    ASSERT_EQ(gc->Procs.FragmentProc, gc->Procs.StoreFragmentProc);
    for (const auto& p : outside) {
        Stores.clear();
        Fragment fragment{Bias + p[0], Bias + p[1], 0, {}};
        gc->Procs.FragmentProc(&gc->FrontBuffer, &fragment);
        EXPECT_EQ(Stores.size(), 1u) << "the callers clip";
        Stores.clear();
        StoreFragmentScissor(&gc->FrontBuffer, &fragment);
        EXPECT_TRUE(Stores.empty());
    }
    Validate(RasterDepthTest);
    for (const auto& p : outside) {
        Fragment fragment{Bias + p[0], Bias + p[1], 0, {}};
        // The z of 0 would pass GL_LESS against 0xFFFF, so clipping is what must stop these
        // fragments. It also has to happen before the depth access, because depthMemory covers
        // just the 8 x 4 pixels of the box.
        gc->Procs.FragmentProc(&gc->FrontBuffer, &fragment);
    }
    EXPECT_TRUE(Stores.empty());
    // Inside, at the box's corners.
    Draw(0, 0, 1, 0.0f);
    Draw(Width - 1, Height - 1, 1, 0.0f);
    EXPECT_EQ(Stores.size(), 2u);
}

TEST_F(FragmentTest, BothBuffersReceiveTheFragmentAsBuilt) {
    gc->Attrib.Color.DrawBuffer = GL_FRONT_AND_BACK;
    gc->BufferControl.DrawBothBuffers = 1;
    // The fragment is handed over with the back buffer as its target, yet the front store must run
    // too, and first, as the order of the records shows.
    gc->DrawColorBuffer = &gc->BackBuffer;
    Validate(RasterDepthTest);
    Fragment fragment{Bias + 3, Bias + 2, 7u << 16, {12.0f, 34.0f, 56.0f, 78.0f}};
    gc->Procs.FragmentProc(gc->DrawColorBuffer, &fragment);
    ASSERT_EQ(Stores.size(), 2u);
    EXPECT_EQ(Stores[0].buffer, &gc->FrontBuffer);
    EXPECT_EQ(Stores[1].buffer, &gc->BackBuffer);
    for (const Stored& s : Stores) {
        EXPECT_EQ(s.fragment.X, Bias + 3);
        // The front store has already overwritten its argument's red with -99 by the time the back
        // store runs. Finding 12 in both records requires the colour to be kept across the first
        // store.
        EXPECT_EQ(s.fragment.Color[0], 12.0f);
        EXPECT_EQ(s.fragment.Color[3], 78.0f);
    }
    EXPECT_EQ(DepthAt(3, 2), 7);
}

TEST_F(FragmentTest, IndexTestComparesTheTruncatedIndexWithinTheTable) {
    UseIndexVisual(8);
    gc->Attrib.Color.IndexFunc = GL_LESS;
    // The reference is truncated, not rounded: 5.9 becomes 5, and an index of 4.99 becomes 4 and
    // passes GL_LESS. For the large indices, 260 modulo 256 is 4 and passes, while 261 gives 5 and
    // fails.
    gc->Attrib.Color.IndexRef = 5.9f;  // reference 5
    Validate(RasterIndexTest);
    ASSERT_EQ(gc->Procs.FragmentProc, FragmentIndex);
    struct Case {
        float index;
        bool stored;
    } cases[] = {{4.0f, true}, {4.99f, true}, {5.0f, false}, {200.0f, false}, {0.0f, true},
                 // Beyond the 8 bits: taken modulo 256, never read outside the table.
                 {256.0f + 4.0f, true}, {256.0f + 5.0f, false}, {-1.0f, false}};
    for (const Case& c : cases) {
        Stores.clear();
        Draw(1, 1, 0, 0.0f, c.index);
        EXPECT_EQ(Stores.size(), c.stored ? 1u : 0u) << c.index;
    }
}

// --- Span depth compares ------------------------------------------------------

TEST(DepthTestProcTable, ThirtyTwoComparesByFunctionWritesAndWidth) {
    const uint32_t (&functions)[8] = DepthFunctions;
    auto passes = DepthRulePasses;
    struct Pair {
        uint32_t z, stored;
    };
    // Below, equal, above; unsigned order at the top; a 16-bit element
    // against a z with bits above 16 (zero-extended, so z is larger).
    const Pair pairs16[] = {{100, 200}, {200, 200}, {300, 200}, {0xFFFF, 0x8000}, {0x10005, 0x0005}};
    // The last two pairs have the top bit set on one side. A signed compare would take 0x80000000
    // as less than 1 and so reverse the result for the ordering functions.
    const Pair pairs32[] = {{100, 200}, {200, 200}, {300, 200}, {0x80000000u, 1}, {1, 0xFFFFFFFFu}};
    // Bits 0 to 2 of the index choose the function, bit 3 turns writes off and bit 4 selects
    // 32-bit elements. Index 27 is 16 + 8 + 3: the fourth function, without writes, on 32-bit
    // depths.
    for (int32_t index = 0; index < 32; ++index) {
        const uint32_t function = functions[index & 7];
        const bool write = (index & 8) == 0;
        const bool wide = (index & 16) != 0;
        ASSERT_NE(DepthTestProcTable[index], nullptr);
        for (const Pair& p : wide ? pairs32 : pairs16) {
            SCOPED_TRACE(::testing::Message() << "index " << index << " z " << p.z << " stored " << p.stored);
            const bool pass = passes(function, p.z, p.stored);
            if (wide) {
                uint32_t element = p.stored;
                EXPECT_EQ(DepthTestProcTable[index](p.z, &element) != 0, pass);
                EXPECT_EQ(element, pass && write ? p.z : p.stored);
            } else {
                // A procedure that stored a full 32-bit z into a 16-bit element would overwrite
                // the second value.
                uint16_t element[2] = {uint16_t(p.stored), 0x5A5A};  // a neighbour that must survive
                EXPECT_EQ(DepthTestProcTable[index](p.z, element) != 0, pass);
                // The compare uses all 32 bits of z but the store keeps the low 16. For z 0x10005
                // over a stored 5, GL_GREATER passes and the element still reads 5, so the
                // returned value is what tells pass from fail there.
                EXPECT_EQ(element[0], pass && write ? uint16_t(p.z) : uint16_t(p.stored));
                EXPECT_EQ(element[1], 0x5A5A);
            }
        }
    }
}

// A mask word's compare over 1 to 32 pixels from a stepping z: each pixel
// passes and is written as its own compare would, the word's bits in pixel
// order, nothing past the last pixel touched. Steps cross the stored values
// and wrap past 2^32; a 16-bit element meets z with bits above 16.
TEST(DepthWordTestTable, EveryPixelOfAWordFollowsTheDepthRule) {
    struct Run {
        uint32_t z, step;
    };
    // The third run wraps at pixel 6, where 0xFFFFFFF0 + 18 becomes 2. The fourth leaves the
    // 16-bit range at pixel 4, reaching 0x10000. The step 0xFFFFFFFF of the fifth acts as -1 in
    // modular arithmetic, so its z falls from 300.
    const Run runs[] = {{90, 7}, {200, 0}, {0xFFFFFFF0u, 3}, {0x0000FFF8u, 2}, {300, 0xFFFFFFFFu}, {0x80000000u, 0x10001u}};
    // Both the short and the nearly full words cover each remainder of a division by four, so a
    // compare that works in groups has its leftover pixels tested at either end of the range.
    const int32_t counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 29, 30, 31, 32};
    constexpr int32_t Slots = 34;  // 32 pixels and a guard each side
    for (int32_t index = 0; index < 32; ++index) {
        const uint32_t function = DepthFunctions[index & 7];
        const bool write = (index & 8) == 0;
        const bool wide = (index & 16) != 0;
        ASSERT_NE(DepthWordTestTable[index], nullptr);
        for (const Run& run : runs) {
            for (const int32_t count : counts) {
                SCOPED_TRACE(::testing::Message() << "index " << index << " z " << run.z << " step " << run.step
                                                  << " count " << count);
                // Stored values around the run's depths, some equal to them.
                uint32_t stored[Slots];
                for (int32_t i = 0; i < Slots; ++i) {
                    // Slot 0 is the guard in front of pixel 0; its i - 1 wraps in unsigned
                    // arithmetic and gives z - step. For the first run, pixels 0, 1 and 2 have z
                    // 90, 97 and 104 and hold 95, 92 and 104: above, below and equal.
                    const uint32_t z = run.z + uint32_t(i - 1) * run.step;
                    stored[i] = (i % 3 == 0) ? z : (i % 3 == 1 ? z + 5 : z - 5);
                    // A narrow element cannot hold the upper bits, so the expectation must be
                    // computed from the truncated value. A z of 0x10000 meant to be equal is
                    // stored as 0 and no longer is.
                    if (!wide) stored[i] &= 0xFFFF;
                }
                uint32_t wide32[Slots];
                uint16_t narrow[Slots];
                for (int32_t i = 0; i < Slots; ++i) {
                    wide32[i] = stored[i];
                    narrow[i] = uint16_t(stored[i]);
                }
                uint8_t* first = wide ? reinterpret_cast<uint8_t*>(wide32 + 1) : reinterpret_cast<uint8_t*>(narrow + 1);
                const uint32_t bits = DepthWordTestTable[index](run.z, run.step, first, count);
                uint32_t expectedBits = 0;
                // The loop covers all 32 bits whatever the count is. Beyond the count pass is
                // false, so the returned bit must be 0 and the element must keep its old value.
                for (int32_t b = 0; b < 32; ++b) {
                    const uint32_t z = run.z + uint32_t(b) * run.step;
                    const uint32_t before = stored[b + 1];
                    const bool pass = b < count && DepthRulePasses(function, z, before);
                    if (pass) expectedBits |= 0x80000000u >> b;
                    const uint32_t after = wide ? wide32[b + 1] : narrow[b + 1];
                    const uint32_t written = wide ? z : (z & 0xFFFF);
                    EXPECT_EQ(after, pass && write ? written : before) << "pixel " << b;
                }
                EXPECT_EQ(bits, expectedBits);
                // The guards lie directly before the first and after the last of the 32 pixels.
                // Each is compared with its stored value in the element width in use.
                EXPECT_EQ(wide ? wide32[0] : narrow[0], wide ? stored[0] : uint16_t(stored[0]));
                EXPECT_EQ(wide ? wide32[Slots - 1] : narrow[Slots - 1],
                          wide ? stored[Slots - 1] : uint16_t(stored[Slots - 1]));
            }
        }
    }
}

// --- Tables -------------------------------------------------------------------------

TEST_F(FragmentTest, AlphaTableComparesEachEntryWithTheScaledReference) {
    struct Case {
        uint32_t function;
        uint8_t at0, at127, at128, at129, at255;
    } cases[] = {
        {GL_NEVER, 0, 0, 0, 0, 0},   {GL_LESS, 1, 1, 0, 0, 0},     {GL_EQUAL, 0, 0, 1, 0, 0},
        {GL_LEQUAL, 1, 1, 1, 0, 0},  {GL_GREATER, 0, 0, 0, 1, 1},  {GL_NOTEQUAL, 1, 1, 0, 1, 1},
        {GL_GEQUAL, 0, 0, 1, 1, 1},  {GL_ALWAYS, 1, 1, 1, 1, 1},
    };
    gc->Attrib.Color.AlphaRef = 0.5f;  // 127.5 rounds to the byte 128
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        gc->Attrib.Color.AlphaFunc = c.function;
        // The table is rebuilt in place for each function. The size check after the loop expects a
        // single allocation of 256 bytes for all eight builds.
        BuildAlphaTestTable(gc);
        const uint8_t* table = gc->FrontBuffer.AlphaTestTable;
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table[0], c.at0);
        EXPECT_EQ(table[127], c.at127);
        // Entries 127, 128 and 129 surround the reference. Together they tell all eight functions
        // apart: GL_LEQUAL gives 1, 1, 0 and GL_GEQUAL gives 0, 1, 1.
        EXPECT_EQ(table[128], c.at128);
        EXPECT_EQ(table[129], c.at129);
        EXPECT_EQ(table[255], c.at255);
    }
    EXPECT_EQ(AllocSizes, std::vector<size_t>{256}) << "allocated once, kept";
}

TEST_F(FragmentTest, AlphaTableOfAnotherSizeScalesReferenceAndEntries) {
    // The builder keeps a table that already exists, and one made for 256 entries would be too
    // small for 1024. Clearing the pointer forces an allocation of the new size.
    std::free(gc->FrontBuffer.AlphaTestTable);
    gc->FrontBuffer.AlphaTestTable = nullptr;
    gc->Constants.AlphaTableSize = 1024;
    gc->Constants.AlphaTableScale = 1023.0f / 255.0f;
    gc->Attrib.Color.AlphaFunc = GL_GEQUAL;
    gc->Attrib.Color.AlphaRef = 0.5f;  // the byte 128: trunc(128 x 1023 / 255) = 513
    BuildAlphaTestTable(gc);
    const uint8_t* table = gc->FrontBuffer.AlphaTestTable;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[512], 0);
    EXPECT_EQ(table[513], 1);
    EXPECT_EQ(table[1023], 1);
    // Entries of fragments: the alpha rounded to a byte, trunc(byte x scale),
    // kept to the table.
    struct Entry {
        float alpha;
        int32_t entry;
    } entries[] = {{0.0f, 0},        {300.0f, 1023},   {-4.0f, 0},      {NAN, 0},
                   {127.0f, 509},    {128.0f, 513},    {127.4f, 509},   {127.5f, 513}};
    // Alpha is first limited and rounded to a byte, then scaled and truncated. 127.4 becomes 127
    // and 127 x 1023 / 255 = 509.49 gives 509; 300 is held to 255 and gives 1023. NaN must land on
    // entry 0, since converting it to an integer directly has no defined result.
    for (const Entry& e : entries) EXPECT_EQ(AlphaTestEntry(gc, e.alpha), e.entry) << e.alpha;
}

TEST_F(FragmentTest, IndexTableHasAnEntryPerIndexUpToSixteenBits) {
    gc->Attrib.Color.IndexFunc = GL_LEQUAL;
    gc->Attrib.Color.IndexRef = 3.7f;  // reference 3
    BuildIndexTestTable(gc);
    EXPECT_EQ(gc->FrontBuffer.IndexTestTable, nullptr) << "nothing in RGBA";

    struct Case {
        uint32_t bits;
        size_t entries;
    } cases[] = {{4, 16}, {8, 256}, {16, 65536}, {32, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // As the builder keeps an existing table, each width needs the old one freed and its
        // pointer cleared. Otherwise AllocSizes would stay empty and the check of the new size
        // would fail.
        std::free(gc->FrontBuffer.IndexTestTable);
        gc->FrontBuffer.IndexTestTable = nullptr;
        AllocSizes.clear();
        UseIndexVisual(c.bits);
        BuildIndexTestTable(gc);
        // The table has 2^bits entries up to 16 bits and stays at 65536 beyond that. This is an
        // ASSERT because the reads below need a table of that size.
        ASSERT_EQ(AllocSizes, std::vector<size_t>{c.entries});
        const uint8_t* table = gc->FrontBuffer.IndexTestTable;
        EXPECT_EQ(table[3], 1);
        EXPECT_EQ(table[4], 0);
        EXPECT_EQ(table[c.entries - 1], 0);
        // Every index lands inside the table (the sanitizer run checks the reads).
        for (float index : {float(c.entries - 1), float(c.entries), 70000.0f, 4294967040.0f, -3.0f, 1e20f})
            EXPECT_LT(IndexTestEntry(gc, index), c.entries) << index;
    }
}

TEST_F(FragmentTest, FailedTableAllocationRecordsOutOfMemoryAndFailsTheTest) {
    gc->Services.Alloc = FailingAlloc;
    // GL_ALWAYS would accept any alpha if there were a table, so the dropped fragment below can be
    // put down to the null table alone.
    gc->Attrib.Color.AlphaFunc = GL_ALWAYS;
    Validate(RasterAlphaTest);
    EXPECT_EQ(gc->ErrorCode, uint32_t(GL_OUT_OF_MEMORY));
    EXPECT_EQ(gc->FrontBuffer.AlphaTestTable, nullptr);
    Draw(1, 1, 0, 200.0f);
    EXPECT_TRUE(Stores.empty());

    // The span stage sees the same null table.
    float colors[SpanMaxPixels][4] = {};
    uint32_t mask[SpanMaskWords];
    // All pixels are marked live, so the stage cannot finish early because of an empty mask. It
    // has to return 1 and set SpanDone because the table is null.
    std::memset(mask, 0xFF, sizeof mask);
    gc->Span.SpanColors = colors;
    gc->Span.SpanMask = mask;
    gc->Span.SpanLength = 3;
    gc->Span.SpanDone = 0;
    EXPECT_EQ(AlphaTestSpan(gc), 1);
    EXPECT_EQ(gc->Span.SpanDone, 1);

    // The earlier error is cleared, or the check after the index build would pass on the code left
    // by the alpha build.
    gc->ErrorCode = 0;
    UseIndexVisual(8);
    gc->Attrib.Color.IndexFunc = GL_ALWAYS;
    Validate(RasterIndexTest);
    EXPECT_EQ(gc->ErrorCode, uint32_t(GL_OUT_OF_MEMORY));
    EXPECT_EQ(gc->FrontBuffer.IndexTestTable, nullptr);
    Draw(1, 1, 0, 0.0f, 2.0f);
    EXPECT_TRUE(Stores.empty());
    gc->Span.SpanDone = 0;
    EXPECT_EQ(IndexTestSpanMasked(gc), 1);
}

}  // namespace
