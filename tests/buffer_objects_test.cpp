// The context's buffer objects over a drawable's buffer set: binding,
// detaching, resizing with the window, release, and the swap-hint entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/buffer_set.h"
#include "frame/thread_state.h"
#include "include/entry_points.h"
#include "include/gl_enums.h"
#include "raster/buffer_objects.h"

namespace {

enum SurfaceIndex { Front, Back, Accum, Depth, Stencil, Mask, SurfaceCount };

struct ResizeCall {
    int surface;
    BufferSet* set;
    uint32_t maskBit;
};

struct ReleaseCall {
    BufferBase* buffer;
    GLContext* gc;
};

struct HintCall {
    BufferSet* set;
    int32_t x, y, width, height;
};

// What the stand-in methods and services see and answer.
BufferSet* TestSet;
// Indexed by SurfaceIndex. StandInResize returns the value unchanged and treats zero as a failure
// that leaves the surface alone.
uint32_t ResizeResult[SurfaceCount];
int32_t ResizedWidth[SurfaceCount];  // the width a resize leaves in the surface; 0 keeps it
std::vector<ResizeCall> ResizeLog;
std::vector<ReleaseCall> ReleaseLog;
std::vector<HintCall> HintLog;
int ClipBoxCalls;
// SetUp leaves these two as they are, so a test that reaches StandInGetWindowSize sets both first.
int32_t ReportedWidth, ReportedHeight;

// The array order is what ties an index to a surface. The index is not checked, so the -1 that
// IndexOf can return must not be passed in.
SurfaceBuffer* SurfaceAt(BufferSet* set, int index) {
    SurfaceBuffer* all[] = {&set->Front, &set->Back, &set->Accum, &set->Depth, &set->Stencil, &set->VisibilityMask};
    return all[index];
}

// The inverse of SurfaceAt, found by comparing addresses inside TestSet. A surface of another set
// gives -1, which StandInResize would use as an index, so its surfaces must belong to TestSet.
int IndexOf(SurfaceBuffer* surface) {
    for (int i = 0; i < SurfaceCount; ++i)
        if (SurfaceAt(TestSet, i) == surface) return i;
    return -1;
}

// The call is logged before the answer is looked up, so a surface that fails to resize still has
// its entry in ResizeLog.
uint32_t StandInResize(SurfaceBuffer* surface, BufferSet* set, uint32_t maskBit) {
    const int index = IndexOf(surface);
    ResizeLog.push_back({index, set, maskBit});
    if (ResizeResult[index] && ResizedWidth[index]) surface->Width = ResizedWidth[index];
    return ResizeResult[index];
}

void StandInRelease(BufferBase* buffer, GLContext* gc) { ReleaseLog.push_back({buffer, gc}); }
void StandInHint(BufferSet* set, int32_t x, int32_t y, int32_t width, int32_t height) {
    HintLog.push_back({set, x, y, width, height});
}
void StandInClipBox(GLContext*) { ++ClipBoxCalls; }
BufferSet* StandInGetBufferSet(GLContext*) { return TestSet; }
// The return value is the width itself, so a reported width of zero also makes the call return
// zero.
int32_t StandInGetWindowSize(GLContext*, int32_t* width, int32_t* height) {
    *width = ReportedWidth;
    *height = ReportedHeight;
    return ReportedWidth;
}

// Separate blocks give the surfaces distinct addresses to compare. They are far smaller than the
// Size set in MakeSurface (64 bytes against 12,800 for Front), so nothing may write pixels through
// them.
uint8_t Memory[SurfaceCount][64];

// A created surface: 2-byte elements, rows of 256 bytes.
void MakeSurface(SurfaceBuffer* surface, int index) {
    // Adding the index makes the geometry unique: Front is 100 x 50 and Mask 105 x 55, so a buffer
    // that copied the wrong surface is noticed.
    surface->Width = 100 + index;
    surface->Height = 50 + index;
    surface->Bits = 16;
    surface->Base = Memory[index];
    surface->Size = 256u * uint32_t(surface->Height);
    surface->ElementBytes = 2;
    surface->Pitch = 256;
    // With Base, the resize method is what makes the surface count as created when it is bound.
    surface->Resize = StandInResize;
}

class BufferObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Context and set are zeroed memory without constructors, so a pointer or procedure not
        // filled in below is null. TearDown releases both with free to match.
        gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
        set = static_cast<BufferSet*>(calloc(1, sizeof(BufferSet)));
        TestSet = set;
        for (int i = 0; i < SurfaceCount; ++i) {
            ResizeResult[i] = SurfaceResized;
            ResizedWidth[i] = 0;
            MakeSurface(SurfaceAt(set, i), i);
        }
        ResizeLog.clear();
        ReleaseLog.clear();
        HintLog.clear();
        ClipBoxCalls = 0;
        // The same size as the front surface, and the size that UpdateWindowSize must be given to
        // find nothing changed.
        set->Width = 100;
        set->Height = 50;
        // The zeroed context starts with YInverted 0, so a first Bind with this set sees a change
        // of orientation.
        set->YInverted = 1;
        set->Services.AddSwapHintRect = StandInHint;
        gc->Services.GetBufferSet = StandInGetBufferSet;
        gc->Services.GetWindowSize = StandInGetWindowSize;
        gc->Procs.ComputeClipBoxProc = StandInClipBox;
        gc->Visual.RgbaMode = 1;
        SetVisual(true, true, true, true);
        // Puts in the default attach, detach, resize and free procedures, which are null after
        // calloc.
        for (BufferBase* buffer : Buffers()) InitBufferBase(buffer);
    }
    void TearDown() override {
        // A slot of zero means that MakeCurrent was not called. The thread's pointer is cleared
        // before the context it names is freed.
        if (slot) {
            TlsSetValue(slot, nullptr);
            TlsFree(slot);
        }
        free(set);
        free(gc);
    }

    // The front and mask buffers have no flag here: the tests expect them attached whatever is
    // passed.
    void SetVisual(bool doubleBuffered, bool accum, bool depth, bool stencil) {
        gc->Visual.DoubleBuffered = doubleBuffered;
        gc->Visual.HasAccum = accum;
        gc->Visual.HasDepth = depth;
        gc->Visual.HasStencil = stencil;
    }
    // Listed in SurfaceIndex order, so that Buffers()[i] is the partner of SurfaceAt(set, i).
    std::vector<BufferBase*> Buffers() {
        return {&gc->FrontBuffer.Base,    &gc->BackBuffer.Base,       &gc->AccumBufferObj.Base,
                &gc->DepthBufferObj.Base, &gc->StencilBufferObj.Base, &gc->MaskBuffer};
    }
    uint32_t Bind() {
        uint32_t word = 0;
        BindDrawable(gc, &word);
        return word;
    }
    // Publishes the context for entries that take no context argument, such as
    // glAddSwapHintRectWIN. The offset grows by 4 bytes a slot: slot 5 gives 0x88 + 20 = 0x9c.
    void MakeCurrent() {
        slot = TlsAlloc();
        CurrentContextTebOffset = 0x88 + 4 * slot;
        TlsSetValue(slot, gc);
    }

    GLContext* gc = nullptr;
    BufferSet* set = nullptr;
    DWORD slot = 0;
};

TEST_F(BufferObjectsTest, InitBufferBaseSetsTheDefaults) {
    BufferBase buffer;
    // The fill leaves every field nonzero, so a default that InitBufferBase failed to write would
    // show, the zero origins included.
    memset(&buffer, 0x5A, sizeof buffer);
    InitBufferBase(&buffer);
    EXPECT_EQ(buffer.BufferElementSize, 1u);
    EXPECT_EQ(buffer.BufferOriginX, 0);
    EXPECT_EQ(buffer.BufferOriginY, 0);
    EXPECT_EQ(buffer.BufferAttachProc, AttachBufferBase);
    EXPECT_EQ(buffer.BufferDetachProc, DetachBufferBase);
    EXPECT_EQ(buffer.BufferResizeProc, ResizeBufferBase);
    EXPECT_EQ(buffer.BufferFreeProc, FreeBufferBase);
}

TEST_F(BufferObjectsTest, BindCopiesTheSetAndEverySurfaceAndHandsBackTheChipWord) {
    set->SavedChipWord = 0xC0FFEE01u;
    gc->FrontBuffer.Base.BufferBits = 24;  // the initialiser's count, replaced by the surface's
    EXPECT_EQ(Bind(), 0xC0FFEE01u);

    EXPECT_EQ(gc->DrawableBuffers, set);
    EXPECT_EQ(set->Teardown, TeardownBufferSurfaces);
    EXPECT_EQ(gc->YInverted, 1);
    EXPECT_EQ(gc->YDirection, -1);
    EXPECT_EQ(gc->Constants.WindowWidth, 100);
    EXPECT_EQ(gc->Constants.WindowHeight, 50);
    const std::vector<BufferBase*> buffers = Buffers();
    for (int i = 0; i < SurfaceCount; ++i) {
        const BufferBase* b = buffers[i];
        const SurfaceBuffer* s = SurfaceAt(set, i);
        SCOPED_TRACE(i);
        EXPECT_EQ(b->BufferOwner, gc);
        EXPECT_EQ(b->BufferSurface, s);
        EXPECT_EQ(b->BufferWidth, 100 + i);
        EXPECT_EQ(b->BufferHeight, 50 + i);
        EXPECT_EQ(b->BufferBits, 16);
        EXPECT_EQ(b->BufferSurfaceBase, Memory[i]);
        EXPECT_EQ(b->BufferBaseAddress, Memory[i]);
        EXPECT_EQ(b->BufferSize, 256u * uint32_t(50 + i));
        EXPECT_EQ(b->BufferElementSize, 2u);
        // The shift is the base-2 logarithm of the element size, 1 << 1 = 2, and the outer width
        // below is the pitch in elements, 256 / 2 = 128.
        EXPECT_EQ(b->BufferElementShift, 1u);
        EXPECT_EQ(b->BufferPitch, 256);
        EXPECT_EQ(b->BufferOuterWidth, 128);
    }
}

// A buffer that was not attached is recognised by the null owner it has had since calloc.
TEST_F(BufferObjectsTest, BindAttachesOnlyTheBuffersTheVisualHas) {
    SetVisual(false, false, true, false);
    Bind();
    EXPECT_EQ(gc->FrontBuffer.Base.BufferOwner, gc);
    EXPECT_EQ(gc->BackBuffer.Base.BufferOwner, nullptr);
    EXPECT_EQ(gc->AccumBufferObj.Base.BufferOwner, nullptr);
    EXPECT_EQ(gc->DepthBufferObj.Base.BufferOwner, gc);
    EXPECT_EQ(gc->StencilBufferObj.Base.BufferOwner, nullptr);
    EXPECT_EQ(gc->MaskBuffer.BufferOwner, gc);
}

TEST_F(BufferObjectsTest, ANeverCreatedSurfaceIsMappedWithoutItsGeometry) {
    SurfaceBuffer& depth = set->Depth;
    // Clearing the surface removes its resize method and base. The buffer is still tied to surface
    // and owner, but keeps its earlier geometry: width 0 from calloc, element size 1 from
    // InitBufferBase and the 32 bits set below.
    depth = {};
    depth.Width = 640;  // without a resize method and a base this is not read
    gc->DepthBufferObj.Base.BufferBits = 32;
    Bind();
    const BufferBase& b = gc->DepthBufferObj.Base;
    EXPECT_EQ(b.BufferSurface, &depth);
    EXPECT_EQ(b.BufferOwner, gc);
    EXPECT_EQ(b.BufferWidth, 0);
    EXPECT_EQ(b.BufferBits, 32);
    EXPECT_EQ(b.BufferElementSize, 1u);
}

TEST_F(BufferObjectsTest, ChangedOrientationForcesFullRevalidationOnlyWhenItDiffers) {
    struct Case {
        uint8_t contextInverted;
        uint32_t setInverted;
        bool revalidates;
        int32_t direction;
    };
    // The order of rows matters for the direction. The third row follows one that left YDirection
    // at 1 and expects -1, so Bind must write the direction even when the orientations agree and
    // nothing is revalidated.
    const Case cases[] = {{0, 1, true, -1}, {1, 0, true, 1}, {1, 1, false, -1}, {0, 0, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.contextInverted) << " " << c.setInverted);
        gc->YInverted = c.contextInverted;
        set->YInverted = c.setInverted;
        gc->BeginMode = 0;
        gc->DirtyBits = 0;
        Bind();
        // Full revalidation shows as BeginMode 2 with the ten low dirty bits set. When the
        // orientations agree, both keep the zeros written just before Bind.
        EXPECT_EQ(gc->BeginMode, c.revalidates ? 2u : 0u);
        EXPECT_EQ(gc->DirtyBits, c.revalidates ? 0x3ffu : 0u);
        EXPECT_EQ(gc->YInverted, c.setInverted ? 1 : 0);
        EXPECT_EQ(gc->YDirection, c.direction);
    }
}

TEST_F(BufferObjectsTest, DetachSavesSizeAndChipWordAndDropsEveryOwner) {
    Bind();
    // The context now differs from the set's 100 x 50, which shows that detaching copies the size
    // from the context to the set.
    gc->Constants.WindowWidth = 333;
    gc->Constants.WindowHeight = 222;
    DetachBuffers(gc, 0xABCD1234u);
    EXPECT_EQ(set->Width, 333);
    EXPECT_EQ(set->Height, 222);
    EXPECT_EQ(set->SavedChipWord, 0xABCD1234u);
    for (BufferBase* b : Buffers()) EXPECT_EQ(b->BufferOwner, nullptr);
    // The next binding gets the word back; tearing the set down drops it.
    EXPECT_EQ(Bind(), 0xABCD1234u);
    set->Teardown(set);
    EXPECT_EQ(set->SavedChipWord, 0u);
}

TEST_F(BufferObjectsTest, ResizeCallsEveryPresentSurfaceWithItsMaskBitInOrder) {
    Bind();
    gc->BufferControl.HeldLockMask = 0xF5;
    // Back answers with a width other than the 300 asked for, so the final check can tell a copy
    // of the surface from a copy of the request.
    ResizedWidth[Back] = 400;
    EXPECT_EQ(ResizeBuffers(gc, 300, 200), 1);
    EXPECT_EQ(gc->BufferControl.HeldLockMask, 0u);
    EXPECT_EQ(set->Width, 300);
    EXPECT_EQ(set->Height, 200);
    // The bits in SurfaceIndex order. Together they make 0xF5, the value expected in
    // BuffersChanged once every surface has been resized.
    const uint32_t bits[] = {0x1, 0x4, 0x10, 0x20, 0x40, 0x80};
    ASSERT_EQ(ResizeLog.size(), 6u);
    for (int i = 0; i < SurfaceCount; ++i) {
        EXPECT_EQ(ResizeLog[i].surface, i);
        EXPECT_EQ(ResizeLog[i].set, set);
        EXPECT_EQ(ResizeLog[i].maskBit, bits[i]);
    }
    EXPECT_EQ(gc->BufferControl.BuffersChanged, 0xF5u);
    // The buffer copies what the surface became.
    EXPECT_EQ(gc->BackBuffer.Base.BufferWidth, 400);
}

TEST_F(BufferObjectsTest, ResizeSkipsAbsentBuffers) {
    SetVisual(false, false, false, true);
    Bind();
    EXPECT_EQ(ResizeBuffers(gc, 300, 200), 1);
    ASSERT_EQ(ResizeLog.size(), 3u);
    EXPECT_EQ(ResizeLog[0].maskBit, 0x1u);
    EXPECT_EQ(ResizeLog[1].maskBit, 0x40u);
    EXPECT_EQ(ResizeLog[2].maskBit, 0x80u);
    // Front, stencil and mask: 0x1 + 0x40 + 0x80. An absent buffer must not leave a changed bit.
    EXPECT_EQ(gc->BufferControl.BuffersChanged, 0xC1u);
}

TEST_F(BufferObjectsTest, ASurfaceMovedToSystemMemoryClearsItsChangedBitUntilTheNextChangedResize) {
    Bind();
    // Starts with the back (0x4) and depth (0x20) bits set. The resize must clear the back bit,
    // keep depth, add front, accum and mask, and leave stencil clear.
    gc->BufferControl.BuffersChanged = 0x24;
    ResizeResult[Back] = SurfaceMovedToSystemMemory;
    ResizeResult[Stencil] = SurfaceMovedToSystemMemory;
    EXPECT_EQ(ResizeBuffers(gc, 300, 200), 1);
    EXPECT_EQ(gc->BufferControl.BuffersChanged, 0x1u | 0x10u | 0x20u | 0x80u);

    // Back gets its bit again because it now answers SurfaceResized. Stencil still answers that it
    // moved, so 0x40 stays out.
    ResizeResult[Back] = SurfaceResized;
    EXPECT_EQ(ResizeBuffers(gc, 310, 200), 1);
    EXPECT_EQ(gc->BufferControl.BuffersChanged, 0x1u | 0x4u | 0x10u | 0x20u | 0x80u);
}

TEST_F(BufferObjectsTest, AFailedSurfaceStopsTheResizeAndKeepsItsCopy) {
    Bind();
    gc->BufferControl.BuffersChanged = 0;
    ResizeResult[Depth] = SurfaceResizeFailed;
    set->Depth.Width = 999;  // what a failed resize leaves behind is not taken
    EXPECT_EQ(ResizeBuffers(gc, 300, 200), 0);
    // Front, back, accum and the failing depth were called; stencil and mask come later in the
    // order and are not reached. The changed bits cover the three that succeeded: 0x1 + 0x4 + 0x10
    // = 0x15.
    ASSERT_EQ(ResizeLog.size(), 4u);
    EXPECT_EQ(ResizeLog.back().surface, int(Depth));
    EXPECT_EQ(gc->DepthBufferObj.Base.BufferWidth, 100 + Depth);
    EXPECT_EQ(gc->BufferControl.BuffersChanged, 0x15u);
}

TEST_F(BufferObjectsTest, ASurfaceTooLargeForThirtyTwoBitOffsetsIsRefused) {
    Bind();
    SurfaceBuffer& back = set->Back;
    // At 65,536 bytes a row, 0x8000 rows make exactly 2^31 bytes and are refused with a null base
    // address. One row fewer gives 2^31 - 65,536 and is accepted. StandInResize leaves pitch and
    // height as they are set here.
    back.Pitch = 0x10000;
    back.Height = 0x8000;  // 2^31 bytes
    EXPECT_EQ(ResizeBufferBase(&gc->BackBuffer.Base, 300, 200, BufferMaskBack), 0);
    EXPECT_EQ(gc->BackBuffer.Base.BufferBaseAddress, nullptr);
    back.Height = 0x7FFF;
    EXPECT_EQ(ResizeBufferBase(&gc->BackBuffer.Base, 300, 200, BufferMaskBack), 1);
    EXPECT_EQ(gc->BackBuffer.Base.BufferOuterWidth, 0x8000);
}

TEST_F(BufferObjectsTest, WindowSizeMovesTheRasterPositionOnlyForAHeightChangeOfAnInvertedDrawable) {
    struct Case {
        uint32_t inverted;
        int32_t width, height;
        float rasterY;
    };
    // The raster position starts at 20 and moves by the height difference when the drawable is
    // inverted: 20 + (60 - 50) = 30 and 20 + (45 - 50) = 15.
    const Case cases[] = {
        {1, 140, 50, 20.0f},  // width only
        {1, 100, 60, 30.0f},  // ten rows more
        {1, 100, 45, 15.0f},
        {0, 100, 60, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inverted << " " << c.width << "x" << c.height);
        set->YInverted = c.inverted;
        // The previous row stored its own size in the set. Restoring it before Bind makes the
        // context start from 100 x 50 again.
        set->Width = 100;
        set->Height = 50;
        Bind();
        gc->Attrib.Current.RasterPos.Window[1] = 20.0f;
        ClipBoxCalls = 0;
        EXPECT_EQ(UpdateWindowSize(gc, c.width, c.height), 1);
        EXPECT_FLOAT_EQ(gc->Attrib.Current.RasterPos.Window[1], c.rasterY);
        EXPECT_EQ(gc->Constants.WindowWidth, c.width);
        EXPECT_EQ(gc->Constants.WindowHeight, c.height);
        EXPECT_EQ(set->Width, c.width);
        EXPECT_EQ(set->Height, c.height);
        EXPECT_EQ(ClipBoxCalls, 1);
    }
}

TEST_F(BufferObjectsTest, AnUnchangedWindowSizeNeitherResizesNorRecomputesTheClipBox) {
    Bind();
    EXPECT_EQ(UpdateWindowSize(gc, 100, 50), 1);
    EXPECT_TRUE(ResizeLog.empty());
    EXPECT_EQ(ClipBoxCalls, 0);
}

// The surfaces are resized before the new size is stored. If a failed attempt left 300 x 200
// behind, the second call would find the size unchanged and skip the resize.
TEST_F(BufferObjectsTest, AFailedResizeKeepsTheOldWindowSizeAndIsRetried) {
    Bind();
    gc->Attrib.Current.RasterPos.Window[1] = 20.0f;
    ResizeResult[Accum] = SurfaceResizeFailed;
    EXPECT_EQ(UpdateWindowSize(gc, 300, 200), 0);
    EXPECT_EQ(gc->Constants.WindowWidth, 100);
    EXPECT_EQ(gc->Constants.WindowHeight, 50);
    EXPECT_EQ(set->Width, 100);
    EXPECT_EQ(set->Height, 50);
    EXPECT_FLOAT_EQ(gc->Attrib.Current.RasterPos.Window[1], 20.0f);
    EXPECT_EQ(ClipBoxCalls, 0);

    ResizeResult[Accum] = SurfaceResized;
    ResizeLog.clear();
    EXPECT_EQ(UpdateWindowSize(gc, 300, 200), 1);
    // The retry goes through all six surfaces, including the front and back ones that had already
    // succeeded.
    EXPECT_EQ(ResizeLog.size(), 6u);
    EXPECT_EQ(gc->Constants.WindowWidth, 300);
    EXPECT_EQ(gc->Constants.WindowHeight, 200);
}

TEST_F(BufferObjectsTest, WindowSizeFromTheDrawableAsksTheServices) {
    Bind();
    ReportedWidth = 320;
    ReportedHeight = 240;
    EXPECT_EQ(UpdateWindowSizeFromDrawable(gc), 1);
    EXPECT_EQ(set->Width, 320);
    EXPECT_EQ(set->Height, 240);
    EXPECT_EQ(gc->Constants.WindowWidth, 320);
    EXPECT_EQ(gc->Constants.WindowHeight, 240);
}

TEST_F(BufferObjectsTest, RefreshRereadsBaseAndPitchOfColourSurfacesWithAResizeMethod) {
    Bind();
    static uint8_t moved[2][16];
    set->Front.Base = moved[0];
    set->Front.Pitch = 512;
    set->Back.Base = moved[1];
    set->Back.Pitch = 1024;
    // Without a resize method Back keeps the address and pitch copied by Bind, although its
    // surface now names others.
    set->Back.Resize = nullptr;
    RefreshColorBufferAddresses(gc);
    EXPECT_EQ(gc->FrontBuffer.Base.BufferSurfaceBase, moved[0]);
    EXPECT_EQ(gc->FrontBuffer.Base.BufferBaseAddress, moved[0]);
    EXPECT_EQ(gc->FrontBuffer.Base.BufferPitch, 512);
    EXPECT_EQ(gc->FrontBuffer.Base.BufferOuterWidth, 256);
    EXPECT_EQ(gc->BackBuffer.Base.BufferBaseAddress, Memory[Back]);
    EXPECT_EQ(gc->BackBuffer.Base.BufferPitch, 256);
}

// Needs no binding. Stencil is released before depth, unlike the resize order, and a null release
// procedure, as on accum here, is skipped.
TEST_F(BufferObjectsTest, FreeCallsEachReleaseProcedureOnceInOrder) {
    for (BufferBase* b : Buffers()) b->BufferReleaseProc = StandInRelease;
    gc->AccumBufferObj.Base.BufferReleaseProc = nullptr;
    FreeBuffers(gc);
    const BufferBase* expected[] = {&gc->FrontBuffer.Base, &gc->BackBuffer.Base, &gc->StencilBufferObj.Base,
                                    &gc->DepthBufferObj.Base, &gc->MaskBuffer};
    ASSERT_EQ(ReleaseLog.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ReleaseLog[i].buffer, expected[i]);
        EXPECT_EQ(ReleaseLog[i].gc, gc);
    }
}

TEST_F(BufferObjectsTest, SwapHintRectErrorsAndPassThrough) {
    MakeCurrent();
    Bind();
    struct Case {
        uint32_t beginMode;
        bool doubleBuffered;
        int32_t width, height;
        GLenum error;
        bool forwarded;
    };
    // The rows fix the order of the checks. BeginMode 1 is reported ahead of a negative size, and
    // a single-buffered context drops the hint without an error. BeginMode 2 does not stop the
    // call and must stay 2, and an empty rectangle is still forwarded.
    const Case cases[] = {
        {1, true, 10, 10, GL_INVALID_OPERATION, false},
        {1, true, -1, 10, GL_INVALID_OPERATION, false},
        {0, true, -1, 10, GL_INVALID_VALUE, false},
        {0, true, 10, -1, GL_INVALID_VALUE, false},
        {0, false, 10, 10, GL_NO_ERROR, false},
        {2, true, 0, 0, GL_NO_ERROR, true},
        {0, true, 30, 40, GL_NO_ERROR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beginMode << " " << c.doubleBuffered << " " << c.width << "x"
                                        << c.height);
        gc->BeginMode = c.beginMode;
        gc->Visual.DoubleBuffered = c.doubleBuffered;
        gc->ErrorCode = GL_NO_ERROR;
        HintLog.clear();
        glAddSwapHintRectWIN(-5, 7, c.width, c.height);
        EXPECT_EQ(gc->ErrorCode, c.error);
        EXPECT_EQ(gc->BeginMode, c.beginMode);
        ASSERT_EQ(HintLog.size(), c.forwarded ? 1u : 0u);
        if (c.forwarded) {
            EXPECT_EQ(HintLog[0].set, set);
            EXPECT_EQ(HintLog[0].x, -5);
            EXPECT_EQ(HintLog[0].y, 7);
            EXPECT_EQ(HintLog[0].width, c.width);
            EXPECT_EQ(HintLog[0].height, c.height);
        }
    }
}

}  // namespace
