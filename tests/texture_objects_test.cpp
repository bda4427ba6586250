// Texture objects: names, binding and its reference counts, deletion while
// bound and while shared, priorities, residency, level storage and its size
// checks, proxies, the image, sub-image and copy entries' checks in their
// order, and completeness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "chip/context_create.h"
#include "context/context_state.h"
#include "context/name_table.h"
#include "context/nop_proc.h"
#include "include/entry_points.h"
#include "include/gl_enums.h"
#include "raster/validate_state.h"
#include "tests/chip_context_harness.h"
#include "texture/framebuffer_spans.h"
#include "texture/pixel_span.h"
#include "texture/texel_formats.h"
#include "texture/texture_object.h"

extern "C" {
void STDCALL glPushAttrib(GLbitfield);
void STDCALL glPopAttrib();
}

namespace {

// The procs that Make installs are captureless lambdas, so they count into file-scope variables
// instead of fixture members. SetUp zeroes both after the context exists, and a test that wants
// the flushes of one call alone zeroes Flushes again itself.
int Validations = 0;
int Flushes = 0;

// Drives the GL entry points against a context built by hand and reads the results straight from
// the context's fields. BeginMode carries most of the evidence: 0 is idle, 1 is inside glBegin, 2
// means validation is pending. A test settles the context to 0, makes one call and then looks for
// 2 together with bit 0x1 of DirtyBits to see whether the call asked for validation.
class TextureObjects : public ::testing::Test, protected ChipContextHarness {
public:
    // The harness has to be open first, because Make uses its services and MakeCurrent its
    // thread-local slot. Without a context nothing below can run, hence the ASSERT.
    void SetUp() override {
        OpenHarness();
        gc = Make();
        ASSERT_NE(gc, nullptr);
        MakeCurrent(gc);
        Validations = Flushes = 0;
    }
    void TearDown() override {
        // A test that stops early may leave an allocation failure armed. It is disarmed before the
        // contexts are destroyed so that it cannot hit the teardown.
        platform::FailGlobalAllocAfter(0);
        // Null entries are skipped: other exists only in tests that make it, and a test that
        // destroys gc itself sets it to null so that it is not destroyed a second time here.
        for (GLContext* c : {other, gc})
            if (c) EXPECT_EQ(c->EntryProcs.DestroyContextProc(c), 1);
        // Cleared after the destruction, since the slot may still hold the pointer of a context
        // that is gone.
        TlsSetValue(slot, nullptr);
        CloseHarness();  // every object and level freed
    }

    // Builds a context with a hand-filled front buffer and returns null if creation fails. It does
    // not make the context current. With rgba 0 the context renders in colour index mode, which
    // the completeness tests need.
    GLContext* Make(uint8_t rgba = 1) {
        PixelModeRecord visual = RgbaDoubleVisual();
        visual.RgbaMode = rgba;
        GLContext* c = CreateGLContext(&services, &visual);
        if (!c) return nullptr;
        ColorBuffer& front = c->FrontBuffer;
        c->BufferControl.FrontColorBuffer = &front;
        // The scales are the largest values of 5, 6 and 5 bits (31, 63, 31), which add up to the
        // 16 bits of the buffer.
        front.Base.BufferBits = 16;
        front.RedScale = 31.0f;
        front.GreenScale = 63.0f;
        front.BlueScale = 31.0f;
        front.AlphaScale = 255.0f;
        // The reset comes before the span and pixel procs are installed and before the two procs
        // below are replaced, so what is set up here is what the tests run with.
        ResetContextState(c);
        InstallFramebufferSpanProcs(c);
        PickPixelProcs(c);
        // The pixel state's part of validation; the rest is not needed here.
        c->Procs.ValidateProc = [](GLContext* g) {
            ++Validations;
            // Bit 0x10 makes the pixel procs be picked again, which the tests that change pixel
            // store or transfer state rely on. The other dirty bits are dropped without any work,
            // so a test that needs the texture part calls ValidateState itself.
            if (g->DirtyBits & 0x10) PickPixelProcs(g);
            g->DirtyBits = 0;
        };
        c->Procs.FlushProc = [](GLContext*) { ++Flushes; };
        // Creation and reset may leave validation pending. Starting from 0 makes the first entry
        // call of a test run without it, and the counters then show only what the test provokes.
        c->BeginMode = 0;
        c->DirtyBits = 0;
        return c;
    }
    void MakeCurrent(GLContext* c) { TlsSetValue(slot, c); }

    // Reads and clears the error without going through an entry point, so it also works while
    // BeginMode is 1. It looks at gc whatever context is current; tests working on another context
    // read that context's ErrorCode.
    GLenum Error() {
        const GLenum e = gc->ErrorCode;
        gc->ErrorCode = 0;
        return e;
    }
    // Forgets pending validation, dirty bits and errors of gc, so that whatever is found
    // afterwards comes from the next call. Without it a BeginMode of 2 could be left over from an
    // earlier bind.
    void Settle() {
        gc->BeginMode = 0;
        gc->DirtyBits = 0;
        gc->ErrorCode = 0;
    }

    // The object bound at a target index in gc, or in c when one is given. The pointer holds no
    // reference of its own, so it is good only while the name table or a binding keeps the object
    // alive.
    TextureObject* Bound(int32_t index, GLContext* c = nullptr) {
        return (c ? c : gc)->TextureBindings.BoundTextures[index];
    }
    TextureObject* Default(int32_t index) { return gc->TextureBindings.DefaultTextures[index]; }
    // Refers to the level's record inside the object, not to a copy. Some tests keep the reference
    // across a new glTexImage call and read the changed values through it.
    const MipLevel& Level(int32_t index, int32_t level) { return *Bound(index)->Levels[level]; }

    // A square RGBA 2-D level without texels stored.
    void Define2D(GLint level, GLsizei size, GLint border = 0, GLenum internal = GL_RGBA) {
        glTexImage2D(GL_TEXTURE_2D, level, internal, size + 2 * border, size + 2 * border, border, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    }
    // Levels first..last of a square chain starting at 2^log2 on level 0.
    void DefineChain(int32_t log2, int32_t first = 0, int32_t last = -1) {
        if (last < 0) last = log2;
        for (int32_t l = first; l <= last; ++l) Define2D(l, 1 << (log2 - l));
    }

    // The context most tests work on, current after SetUp. It is null only after a test has
    // destroyed it itself, and from then on Error, Settle and Default must not be used, nor Bound
    // without its context argument.
    GLContext* gc = nullptr;
    // A second context, made by the tests that share names or need colour index rendering.
    // TearDown destroys it before gc.
    GLContext* other = nullptr;
};

// --- Names ----------------------------------------------------------------------------

TEST_F(TextureObjects, GeneratedNamesAreUnusedButNotTexturesUntilBound) {
    GLuint names[3] = {};
    glGenTextures(3, names);
    EXPECT_EQ(Error(), 0u);
    for (GLuint n : names) {
        EXPECT_NE(n, 0u);
        EXPECT_EQ(glIsTexture(n), GL_FALSE) << n;
    }
    // In a fresh table one call hands out a run of consecutive names.
    EXPECT_EQ(names[1], names[0] + 1);
    EXPECT_EQ(names[2], names[0] + 2);
    GLuint more[2] = {};
    // None of the first three names has been bound yet, so a second call that still avoids them
    // shows that names are reserved when generated, not when first bound.
    glGenTextures(2, more);
    for (GLuint n : more)
        for (GLuint old : names) EXPECT_NE(n, old);

    // The bind creates the object, and only then does the name count as a texture. Name 0 stands
    // for the default objects and never counts.
    glBindTexture(GL_TEXTURE_2D, names[1]);
    EXPECT_EQ(glIsTexture(names[1]), GL_TRUE);
    EXPECT_EQ(glIsTexture(0), GL_FALSE);
    EXPECT_EQ(Error(), 0u);
}

TEST_F(TextureObjects, NameEntriesRefuseNegativeCountsAndCallsInsideBegin) {
    // 77 and 78 are recognizable values that a refused glGenTextures must leave in place. The 9s
    // below serve the same purpose, being neither GL_TRUE nor GL_FALSE.
    GLuint names[2] = {77, 78};
    GLboolean resident[2] = {9, 9};
    const GLclampf priorities[2] = {0.5f, 0.5f};
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"gen", [&] { glGenTextures(-1, names); }},
        {"delete", [&] { glDeleteTextures(-1, names); }},
        {"prioritize", [&] { glPrioritizeTextures(-1, names, priorities); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
        // The same call, still with its negative count, now reports GL_INVALID_OPERATION instead
        // of GL_INVALID_VALUE, so the check for being inside glBegin comes before the check of the
        // count.
        gc->BeginMode = 1;
        c.call();
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
        gc->BeginMode = 0;
    }
    EXPECT_EQ(names[0], 77u);  // nothing written
    // A negative count in the residency query answers GL_TRUE.
    EXPECT_EQ(glAreTexturesResident(-1, names, resident), GL_TRUE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(resident[0], 9);
    gc->BeginMode = 1;
    // Three calls are made before the error is read once. The two return values and the unchanged
    // binding at the end show that each of them was refused.
    EXPECT_EQ(glAreTexturesResident(1, names, resident), GL_FALSE);
    EXPECT_EQ(glIsTexture(77), GL_FALSE);
    glBindTexture(GL_TEXTURE_2D, 77);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gc->BeginMode = 0;
    EXPECT_EQ(Bound(1), Default(1));
}

// --- Binding ----------------------------------------------------------------------------

TEST_F(TextureObjects, BindingAnUnknownNameMakesAnObjectWithTheDefaults) {
    // The block is the context's working copy of the bound object's parameters. A bind first saves
    // it into the object that is leaving and then loads it from the new one, so the change made
    // here has to end up in the default object and must not leak into object 5.
    TexParamBlock& block = gc->Attrib.Texture.TexParams[TextureTarget2D];
    block.MinFilter = GL_LINEAR;  // the default object's, changed
    glBindTexture(GL_TEXTURE_2D, 5);
    EXPECT_EQ(Error(), 0u);
    TextureObject* t = Bound(TextureTarget2D);
    ASSERT_NE(t, Default(TextureTarget2D));
    EXPECT_EQ(t->Name, 5u);
    EXPECT_EQ(t->TargetIndex, TextureTarget2D);
    EXPECT_EQ(t->Dimension, 2);
    EXPECT_EQ(t->RefCount, 2);  // the table's and the binding's
    EXPECT_EQ(t->Owner, gc);
    EXPECT_EQ(block.WrapS, static_cast<uint32_t>(GL_REPEAT));
    EXPECT_EQ(block.WrapT, static_cast<uint32_t>(GL_REPEAT));
    EXPECT_EQ(block.MinFilter, static_cast<uint32_t>(GL_NEAREST_MIPMAP_LINEAR));
    EXPECT_EQ(block.MagFilter, static_cast<uint32_t>(GL_LINEAR));
    EXPECT_EQ(block.BoundName, 5u);
    EXPECT_EQ(block.Priority, 1.0f);
    // The block was saved into the default object before the switch.
    EXPECT_EQ(Default(TextureTarget2D)->MinFilter, static_cast<uint32_t>(GL_LINEAR));
    // A successful bind leaves validation pending, so the next entry that checks BeginMode
    // validates before it does its work.
    EXPECT_EQ(gc->BeginMode, 2u);
    EXPECT_EQ(gc->DirtyBits & 0x1, 0x1u);

    // Rebinding the bound object changes no count.
    glBindTexture(GL_TEXTURE_2D, 5);
    // A bind that took a reference without releasing the old one would give 3 here, and the object
    // would outlive its deletion.
    EXPECT_EQ(t->RefCount, 2);
    // Back to the default object: its parameters come back into the block.
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(Bound(TextureTarget2D), Default(TextureTarget2D));
    EXPECT_EQ(block.MinFilter, static_cast<uint32_t>(GL_LINEAR));
    EXPECT_EQ(block.BoundName, 0u);
    // The binding's reference is gone and the table's is left, so the object lives on under its
    // name.
    EXPECT_EQ(t->RefCount, 1);
}

TEST_F(TextureObjects, BindingANameOfTheOtherTargetIsRefusedAndChangesNothing) {
    // The first bind fixes the target of name 9 as 1-D for the life of the object.
    glBindTexture(GL_TEXTURE_1D, 9);
    TextureObject* t = Bound(TextureTarget1D);
    EXPECT_EQ(t->Dimension, 1);
    // Clears the validation request of the successful bind, so the 2 found at the end can only
    // come from the refused one.
    Settle();
    glBindTexture(GL_TEXTURE_2D, 9);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Bound(TextureTarget2D), Default(TextureTarget2D));
    EXPECT_EQ(Bound(TextureTarget1D), t);
    // The table's reference and the 1-D binding's. A reference taken during the refused bind and
    // not given back would show up as 3.
    EXPECT_EQ(t->RefCount, 2);
    EXPECT_EQ(gc->Attrib.Texture.TexParams[TextureTarget2D].BoundName, 0u);
    // The error inside the bind still asks for validation.
    EXPECT_EQ(gc->BeginMode, 2u);
    EXPECT_EQ(gc->DirtyBits & 0x1, 0x1u);
}

TEST_F(TextureObjects, BindValidatesPendingStateFlushesAndRefusesOtherTargets) {
    // With validation pending, the entry validates and flushes before it looks at the target, so
    // both counters move although the call fails. The fixture's validation proc leaves BeginMode
    // alone, so the 0 expected below is set by the entry.
    gc->BeginMode = 2;
    glBindTexture(GL_PROXY_TEXTURE_2D, 3);
    EXPECT_EQ(Validations, 1);
    EXPECT_EQ(Flushes, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(gc->BeginMode, 0u);  // nothing bound: nothing to validate
    EXPECT_EQ(glIsTexture(3), GL_FALSE);
}

TEST_F(TextureObjects, EachTargetHasItsOwnDefaultObjectOutsideTheNameTable) {
    // The dimension expected at each target index. The textures and their proxies have 1 or 2; the
    // 0 is for the shared palette, which holds a colour table and no image.
    const int32_t dims[TextureTargetCount] = {1, 2, 1, 2, 0};
    for (int32_t i = 0; i < int32_t{TextureTargetCount}; ++i) {
        TextureObject* d = Default(i);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Bound(i), d);
        // One reference where a bound named object has two, because the name table holds none for
        // a default object.
        EXPECT_EQ(d->RefCount, 1);
        EXPECT_EQ(d->Name, 0u);
        EXPECT_EQ(d->Dimension, dims[i]) << i;
        EXPECT_EQ(d->Owner, gc);
        // A level that was never defined reports 1 as its requested format, the same value an
        // emptied level goes back to.
        for (int32_t l = 0; l < gc->Constants.MaxTextureLevels; ++l) EXPECT_EQ(d->Levels[l]->RequestedFormat, 1u);
        for (int32_t j = 0; j < i; ++j) EXPECT_NE(Default(j), d);
    }
    EXPECT_EQ(gc->Constants.MaxTextureSize, 2048);
    EXPECT_EQ(BoundTextureForTarget(gc, GL_SHARED_TEXTURE_PALETTE_EXT), Default(TextureTargetSharedPalette));
    EXPECT_EQ(SharedPaletteTexture(gc), Default(TextureTargetSharedPalette));
    // Lookups by an enum that names no texture target give null. The parameter lookup also gives
    // null for a proxy target, although that target does have an object.
    EXPECT_EQ(BoundTextureForTarget(gc, GL_TEXTURE_ENV), nullptr);
    EXPECT_EQ(TexParamsForTarget(gc, GL_PROXY_TEXTURE_2D), nullptr);
    glDeleteTextures(1, std::vector<GLuint>{0}.data());  // name 0 is no object to delete
    EXPECT_EQ(Default(TextureTarget2D)->RefCount, 1);
}

TEST_F(TextureObjects, AFailedCreationInsideBindIsOutOfMemoryAndKeepsTheOldBinding) {
    glBindTexture(GL_TEXTURE_2D, 4);
    TextureObject* old = Bound(TextureTarget2D);
    // Fail each allocation of the next bind in turn until one goes through.
    for (int nth = 1; nth < 40; ++nth) {
        SCOPED_TRACE(nth);
        // Counted before the failure is armed, so the comparison at the end of the round covers
        // just the blocks of the failed bind.
        const int blocks = platform::LiveGlobalBlocks();
        Settle();
        platform::FailGlobalAllocAfter(nth);
        glBindTexture(GL_TEXTURE_2D, 100);
        // Disarmed before the checks, so that they cannot trip over an armed failure when the bind
        // made fewer than nth allocations.
        platform::FailGlobalAllocAfter(0);
        // A changed binding means that nth lies past the last allocation of the bind. All earlier
        // rounds have then failed and been checked, and the test is done.
        if (Bound(TextureTarget2D) != old) {
            EXPECT_EQ(Error(), 0u);
            EXPECT_EQ(Bound(TextureTarget2D)->Name, 100u);
            return;
        }
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
        EXPECT_EQ(old->RefCount, 2);
        EXPECT_EQ(gc->Attrib.Texture.TexParams[TextureTarget2D].BoundName, 4u);
        EXPECT_EQ(glIsTexture(100), GL_FALSE);
        EXPECT_EQ(platform::LiveGlobalBlocks(), blocks);  // nothing kept
    }
    FAIL() << "the bind never succeeded";
}

TEST_F(TextureObjects, PopAttribRebindsTheSavedObjects) {
    glBindTexture(GL_TEXTURE_2D, 5);
    TextureObject* five = Bound(TextureTarget2D);
    glPushAttrib(GL_TEXTURE_BIT);
    // Both binds happen after the push, so the pop has to undo them: 2-D goes back from 7 to 5 and
    // 1-D from 8 to the default object.
    glBindTexture(GL_TEXTURE_2D, 7);
    glBindTexture(GL_TEXTURE_1D, 8);
    TextureObject* seven = Bound(TextureTarget2D);
    glPopAttrib();
    EXPECT_EQ(Error(), 0u);
    EXPECT_EQ(Bound(TextureTarget2D), five);
    EXPECT_EQ(Bound(TextureTarget1D), Default(TextureTarget1D));
    // The table's reference and the restored binding's. If the saved state held one of its own, it
    // has been given back by now.
    EXPECT_EQ(five->RefCount, 2);
    EXPECT_EQ(seven->RefCount, 1);  // the table's alone
}

// --- Deletion ---------------------------------------------------------------------------

TEST_F(TextureObjects, DeletingABoundNameRebindsTheDefaultObjectAndFreesTheObject) {
    // Written while the default object is bound, so the bind below saves it there. Deleting the
    // bound name has to bring GL_CLAMP back into the block by loading the default object again.
    gc->Attrib.Texture.TexParams[TextureTarget2D].WrapS = GL_CLAMP;  // the default object's
    glBindTexture(GL_TEXTURE_2D, 5);
    Define2D(0, 8);
    ASSERT_NE(Level(TextureTarget2D, 0).Data, nullptr);
    const int blocks = platform::LiveGlobalBlocks();
    // The bind and the image above have already asked for validation. Settling makes the request
    // checked below the deletion's own.
    Settle();
    Flushes = 0;
    const GLuint name = 5;
    glDeleteTextures(1, &name);
    EXPECT_EQ(Error(), 0u);
    EXPECT_EQ(Flushes, 1);
    EXPECT_EQ(Bound(TextureTarget2D), Default(TextureTarget2D));
    EXPECT_EQ(gc->Attrib.Texture.TexParams[TextureTarget2D].WrapS, static_cast<uint32_t>(GL_CLAMP));
    EXPECT_EQ(gc->Attrib.Texture.TexParams[TextureTarget2D].BoundName, 0u);
    EXPECT_EQ(gc->BeginMode, 2u);
    EXPECT_EQ(gc->DirtyBits & 0x1, 0x1u);
    EXPECT_EQ(glIsTexture(5), GL_FALSE);
    EXPECT_LT(platform::LiveGlobalBlocks(), blocks);  // the object and its level went
}

TEST_F(TextureObjects, DeletionWalksRunsOfNamesAndSkipsZerosAndUnknownNames) {
    const GLuint made[] = {3, 4, 5, 6, 9, 11};
    for (GLuint n : made) {
        glBindTexture(GL_TEXTURE_2D, n);
        // The same numbers plus 100 become 1-D textures, so both kinds stand in one name table and
        // one deletion list can mix them.
        glBindTexture(GL_TEXTURE_1D, n + 100);
    }
    // The last objects bound, 11 and 111, are released first, so the deletion below meets only
    // objects that no binding holds.
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_1D, 0);
    // 3, 4, 5 is a rising run that ends just before 6, which must survive. Name 0 and the unknown
    // 40 stand in the middle and must not stop the walk, and 106, 105 runs downwards. The list has
    // nine entries, as the count below says.
    const GLuint doomed[] = {3, 4, 5, 9, 0, 11, 40, 106, 105};
    glDeleteTextures(9, doomed);
    EXPECT_EQ(Error(), 0u);
    const struct {
        GLuint name;
        GLboolean kept;
    } expect[] = {{3, 0}, {4, 0}, {5, 0}, {6, 1}, {9, 0}, {11, 0}, {103, 1}, {104, 1}, {105, 0}, {106, 0}, {109, 1}};
    for (const auto& e : expect) EXPECT_EQ(glIsTexture(e.name), e.kept) << e.name;
}

TEST_F(TextureObjects, AnObjectBoundInTwoSharingContextsOutlivesItsDeletion) {
    other = Make();
    ASSERT_NE(other, nullptr);
    // Makes other use the names of gc, before either context has bound anything.
    ShareContextLists(other, gc);
    glBindTexture(GL_TEXTURE_2D, 7);
    Define2D(0, 4);
    TextureObject* t = Bound(TextureTarget2D);
    MakeCurrent(other);
    glBindTexture(GL_TEXTURE_2D, 7);
    EXPECT_EQ(other->ErrorCode, 0u);
    EXPECT_EQ(Bound(TextureTarget2D, other), t);
    // One reference for the table and one for the binding in each of the two contexts.
    EXPECT_EQ(t->RefCount, 3);

    // Bound in two contexts: neither may respecify or copy into it.
    Define2D(0, 8);
    EXPECT_EQ(other->ErrorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));
    other->ErrorCode = 0;
    MakeCurrent(gc);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 4, 4, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // Both refused calls have left the 4 x 4 level as it was.
    EXPECT_EQ(Level(TextureTarget2D, 0).InnerWidth, 4);

    // Deleted here, it stays bound over there until that context rebinds.
    const GLuint name = 7;
    // The deletion drops the table's reference and, by rebinding the default object, that of gc.
    // The count falls from 3 to 1, the binding in other, which keeps the object and its level
    // alive without a name.
    glDeleteTextures(1, &name);
    EXPECT_EQ(Bound(TextureTarget2D), Default(TextureTarget2D));
    EXPECT_EQ(glIsTexture(7), GL_FALSE);
    MakeCurrent(other);
    EXPECT_EQ(glIsTexture(7), GL_FALSE);
    EXPECT_EQ(t->RefCount, 1);
    EXPECT_EQ(t->Levels[0]->InnerWidth, 4);
    const int blocks = platform::LiveGlobalBlocks();
    // Gives up the last reference. The object is freed at this point, which shows as a drop in the
    // number of live blocks.
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_LT(platform::LiveGlobalBlocks(), blocks);
    MakeCurrent(gc);
}

TEST_F(TextureObjects, TheLastContextToDropSharedNamesFreesTheirObjects) {
    other = Make();
    ASSERT_NE(other, nullptr);
    ShareContextLists(other, gc);
    glBindTexture(GL_TEXTURE_2D, 12);
    Define2D(0, 16);
    glBindTexture(GL_TEXTURE_1D, 13);
    // gc goes first with its bindings; the objects stay in the shared table.
    EXPECT_EQ(gc->EntryProcs.DestroyContextProc(gc), 1);
    // Keeps TearDown from destroying the context a second time.
    gc = nullptr;
    MakeCurrent(other);
    EXPECT_EQ(glIsTexture(12), GL_TRUE);
    EXPECT_EQ(glIsTexture(13), GL_TRUE);
    // The object found under the name is the old one with its 16 x 16 level. A table emptied along
    // with gc would have made a new object without any image here.
    glBindTexture(GL_TEXTURE_2D, 12);
    EXPECT_EQ(other->ErrorCode, 0u);
    EXPECT_EQ(Bound(TextureTarget2D, other)->Levels[0]->InnerWidth, 16);
    // TearDown destroys other, and with it the table and both objects.
}

// --- Priorities and residency -------------------------------------------------------------

TEST_F(TextureObjects, PrioritiesAreClampedByTheirBitPatterns) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Negative values become +0.0 and anything whose bits lie above those of 1.0f becomes 1.0f. A
    // positive NaN has a larger bit pattern than 1.0f and so gives 1, while a NaN with its sign
    // set gives 0. Only -0.0f is kept with its sign.
    const struct {
        float given, stored;
    } cases[] = {{0.25f, 0.25f}, {0.0f, 0.0f}, {-0.0f, -0.0f}, {1.0f, 1.0f},   {1.5f, 1.0f},
                 {inf, 1.0f},    {nan, 1.0f},  {-0.5f, 0.0f}, {-inf, 0.0f}, {-nan, 0.0f}};
    glBindTexture(GL_TEXTURE_1D, 20);
    glBindTexture(GL_TEXTURE_2D, 21);
    glBindTexture(GL_TEXTURE_2D, 22);  // 21 is not bound any more
    TextureObject* bound = Bound(TextureTarget2D);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Name 21 exists but is unbound, 22 is bound to the 2-D target, and 0 and 500 name no
        // object. The 0.7 given to the last two must not turn up anywhere.
        const GLuint names[] = {0, 21, 22, 500};
        const GLclampf priorities[] = {0.7f, c.given, c.given, 0.7f};
        glPrioritizeTextures(4, names, priorities);
        EXPECT_EQ(Error(), 0u);  // 0 and unknown names are skipped
        uint32_t expected, got;
        // The bits are compared because 0.0f == -0.0f holds, so a plain comparison could not tell
        // whether the sign of zero was kept.
        std::memcpy(&expected, &c.stored, 4);
        std::memcpy(&got, &bound->Priority, 4);
        EXPECT_EQ(got, expected);
        std::memcpy(&got, &gc->Attrib.Texture.TexParams[TextureTarget2D].Priority, 4);
        EXPECT_EQ(got, expected);  // the bound object's block follows
    }
    // Texture 20 is bound to the 1-D target but was not in the list, so its block still has the
    // default priority.
    EXPECT_EQ(gc->Attrib.Texture.TexParams[TextureTarget1D].Priority, 1.0f);
    EXPECT_EQ(glIsTexture(500), GL_FALSE);  // no object made
    // The unbound object keeps its priority through the next bind.
    glBindTexture(GL_TEXTURE_2D, 21);
    // The last case, a NaN with its sign set, stored 0.0 in object 21 while it was unbound. The
    // bind loads that value into the block.
    EXPECT_EQ(gc->Attrib.Texture.TexParams[TextureTarget2D].Priority, 0.0f);
}

TEST_F(TextureObjects, ResidencyReportsWhatTheMinificationFilterNeeds) {
    glBindTexture(GL_TEXTURE_2D, 30);
    DefineChain(3);  // 8x8 down to 1x1
    glBindTexture(GL_TEXTURE_2D, 31);
    DefineChain(3, 0, 1);  // levels 2 and 3 missing
    glBindTexture(GL_TEXTURE_2D, 0);
    // 7 is neither GL_TRUE nor GL_FALSE, so an entry the query did not write can be recognized.
    GLboolean resident[3] = {7, 7, 7};
    const GLuint names[] = {30, 31};
    // Both objects still have the default minification filter, which uses mipmaps, so each needs
    // its whole chain. Texture 31 lacks levels 2 and 3, and one texture that is not resident turns
    // the overall answer to GL_FALSE.
    EXPECT_EQ(glAreTexturesResident(2, names, resident), GL_FALSE);
    EXPECT_EQ(Error(), 0u);
    EXPECT_EQ(resident[0], GL_TRUE);
    EXPECT_EQ(resident[1], GL_FALSE);

    // With linear minification only level 0 counts.
    glBindTexture(GL_TEXTURE_2D, 31);
    // Written into the object and not into the block. Texture 31 has to stay bound until the
    // query, as switching to another object would save the block's old filter over this value.
    Bound(TextureTarget2D)->MinFilter = GL_LINEAR;
    EXPECT_EQ(glAreTexturesResident(2, names, resident), GL_TRUE);
    EXPECT_EQ(resident[1], GL_TRUE);

    // Name 0 or an unknown name stops the query with GL_INVALID_VALUE.
    const GLuint bad[] = {30, 999, 31};
    resident[0] = resident[1] = resident[2] = 7;
    EXPECT_EQ(glAreTexturesResident(3, bad, resident), GL_FALSE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(resident[0], GL_TRUE);
    EXPECT_EQ(resident[1], 7);
    EXPECT_EQ(resident[2], 7);
    const GLuint zero[] = {0};
    EXPECT_EQ(glAreTexturesResident(1, zero, resident), GL_FALSE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    // A count of 0 answers GL_FALSE without an error, unlike a negative count, which answers
    // GL_TRUE and records one.
    EXPECT_EQ(glAreTexturesResident(0, names, resident), GL_FALSE);
    EXPECT_EQ(Error(), 0u);
}

// --- Level storage ----------------------------------------------------------------------

// The record and base format each internal format is stored with, and the
// component sizes a level reports.
TEST_F(TextureObjects, EveryInternalFormatGetsItsTexelLayout) {
    struct Case {
        GLenum internal;
        GLenum base;
        GLenum storage;
        int bits[6];  // R G B A L I
        int bytesPerTexel;
        GLenum format;
    };
    // The sizes a level reports for each base format. Components a format lacks are 0, and colour
    // index levels report 0 throughout.
    const int L[6] = {0, 0, 0, 0, 8, 0}, LA[6] = {0, 0, 0, 8, 8, 0}, RGB[6] = {8, 8, 8, 0, 0, 0},
              RGBA[6] = {8, 8, 8, 8, 0, 0}, A[6] = {0, 0, 0, 8, 0, 0}, I[6] = {0, 0, 0, 0, 0, 8}, CI[6] = {};
    std::vector<Case> cases;
    // Adds one expected row. The format argument is that of the image passed in; colour index
    // levels take GL_COLOR_INDEX instead of the default GL_RGBA, which would be refused for them.
    auto add = [&](GLenum internal, GLenum base, GLenum storage, const int* bits, int bytes,
                   GLenum format = GL_RGBA) {
        Case c{internal, base, storage, {}, bytes, format};
        std::memcpy(c.bits, bits, sizeof c.bits);
        cases.push_back(c);
    };
    // Each group mixes the plain component count, the unsized name and sized names both smaller
    // and larger than 8 bits. They all end up in one 8-bit layout, whatever precision was asked
    // for.
    for (GLenum f : {GLenum{1}, GLenum{GL_LUMINANCE}, GLenum{GL_LUMINANCE4}, GLenum{GL_LUMINANCE16}})
        add(f, GL_LUMINANCE, GL_LUMINANCE8, L, 1);
    for (GLenum f : {GLenum{2}, GLenum{GL_LUMINANCE_ALPHA}, GLenum{GL_LUMINANCE4_ALPHA4}, GLenum{GL_LUMINANCE16_ALPHA16}})
        add(f, GL_LUMINANCE_ALPHA, GL_LUMINANCE8_ALPHA8, LA, 2);
    for (GLenum f : {GLenum{3}, GLenum{GL_RGB}, GLenum{GL_R3_G3_B2}, GLenum{GL_RGB4}, GLenum{GL_RGB5}, GLenum{GL_RGB16}})
        add(f, GL_RGB, GL_RGB8, RGB, 3);
    for (GLenum f : {GLenum{4}, GLenum{GL_RGBA}, GLenum{GL_RGBA2}, GLenum{GL_RGB5_A1}, GLenum{GL_RGBA16}})
        add(f, GL_RGBA, GL_RGBA8, RGBA, 4);
    for (GLenum f : {GLenum{GL_ALPHA}, GLenum{GL_ALPHA4}, GLenum{GL_ALPHA16}}) add(f, GL_ALPHA, GL_ALPHA8, A, 1);
    for (GLenum f : {GLenum{GL_INTENSITY}, GLenum{GL_INTENSITY4}, GLenum{GL_INTENSITY16}})
        add(f, GL_INTENSITY, GL_INTENSITY8, I, 1);
    for (GLenum f : {GLenum{GL_COLOR_INDEX1_EXT}, GLenum{GL_COLOR_INDEX8_EXT}})
        add(f, GL_COLOR_INDEX, GL_COLOR_INDEX8_EXT, CI, 1, GL_COLOR_INDEX);
    for (GLenum f : {GLenum{GL_COLOR_INDEX12_EXT}, GLenum{GL_COLOR_INDEX16_EXT}})
        add(f, GL_COLOR_INDEX, GL_COLOR_INDEX16_EXT, CI, 2, GL_COLOR_INDEX);

    glBindTexture(GL_TEXTURE_2D, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.internal);
        // Level 1 with a border of 1: 6 x 6 texels in all, 4 x 4 inside.
        glTexImage2D(GL_TEXTURE_2D, 1, c.internal, 6, 6, 1, c.format, GL_UNSIGNED_BYTE, nullptr);
        ASSERT_EQ(Error(), 0u);
        const MipLevel& m = Level(TextureTarget2D, 1);
        ASSERT_NE(m.Data, nullptr);
        // The block holds every texel, border included, plus 8 bytes. For RGB that is 36 * 3 + 8 =
        // 116.
        EXPECT_EQ(size_t{GlobalSize(m.Data)}, size_t(6 * 6 * c.bytesPerTexel + 8));
        // The name asked for is kept beside the one used for storage: a GL_RGB4 level remembers
        // GL_RGB4 and is stored as GL_RGB8.
        EXPECT_EQ(m.RequestedFormat, c.internal);
        EXPECT_EQ(m.BaseFormat, c.base);
        EXPECT_EQ(m.StorageFormat, c.storage);
        ASSERT_NE(m.Format, nullptr);
        EXPECT_EQ(m.Format->InternalFormat, c.storage);
        // The level has a border, so it has to use the extraction routine that knows about one.
        EXPECT_EQ(m.Extract, m.Format->ExtractBorder);
        const int got[6] = {m.RedBits, m.GreenBits, m.BlueBits, m.AlphaBits, m.LuminanceBits, m.IntensityBits};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], c.bits[k]) << k;
        EXPECT_EQ(Bound(TextureTarget2D)->LastTexelFormat, m.Format);
    }
}

TEST_F(TextureObjects, LevelSizesCountTheBorderAndLevelZeroSetsTheLargestLevel) {
    glBindTexture(GL_TEXTURE_2D, 1);
    // 34 x 10 with a border of 1 leaves 32 x 8 inside, so the logarithms are 5 and 3. The larger
    // one gives the last level, 5, and with it a chain of 6 levels.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 34, 10, 1, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(Error(), 0u);
    const MipLevel& m = Level(TextureTarget2D, 0);
    EXPECT_EQ(m.Width, 34);
    EXPECT_EQ(m.Height, 10);
    EXPECT_EQ(m.Depth, 3);
    // 34 * 10. The depth of 3 is not counted in, as the image has two dimensions.
    EXPECT_EQ(m.TexelCount, 340);
    EXPECT_EQ(m.InnerWidth, 32);
    EXPECT_EQ(m.InnerHeight, 8);
    EXPECT_EQ(m.InnerDepth, 1);
    EXPECT_EQ(m.InnerWidthF, 32.0f);
    EXPECT_EQ(m.InnerHeightF, 8.0f);
    EXPECT_EQ(m.Log2Width, 5);
    EXPECT_EQ(m.Log2Height, 3);
    EXPECT_EQ(m.Log2Depth, 0);
    EXPECT_EQ(m.Border, 1);
    EXPECT_EQ(Bound(TextureTarget2D)->MaxLevel, 5);
    EXPECT_EQ(Bound(TextureTarget2D)->LevelCount, 6);
    // A level's size scaled to level 0 gives the chain's length.
    Define2D(3, 16);
    // 128 is 2 to the 7th, so the chain has levels 0 to 7. MaxLevel is set by level 0 alone and
    // stays 5.
    EXPECT_EQ(Bound(TextureTarget2D)->LevelCount, 8);  // 16 << 3 = 128
    EXPECT_EQ(Bound(TextureTarget2D)->MaxLevel, 5);

    // A 1-D level is one row between its border rows.
    glBindTexture(GL_TEXTURE_1D, 2);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_ALPHA, 18, 1, GL_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(Error(), 0u);
    const MipLevel& line = Level(TextureTarget1D, 0);
    EXPECT_EQ(line.Width, 18);
    EXPECT_EQ(line.Height, 3);
    EXPECT_EQ(line.InnerHeight, 1);
    // The rows above and below are part of the storage: 18 * 3 bytes of alpha and the 8 extra
    // bytes, 62 in all.
    EXPECT_EQ(size_t{GlobalSize(line.Data)}, size_t{18 * 3 + 8});
}

TEST_F(TextureObjects, AnEmptyImageLeavesALevelWithoutStorage) {
    glBindTexture(GL_TEXTURE_2D, 1);
    Define2D(0, 8);
    Settle();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), 0u);
    EXPECT_EQ(gc->BeginMode, 2u);
    // The level goes back to its undefined state: no storage, no size, the initial requested
    // format of 1, and an extraction proc that does nothing.
    const MipLevel& m = Level(TextureTarget2D, 0);
    EXPECT_EQ(m.Data, nullptr);
    EXPECT_EQ(m.Width, 0);
    EXPECT_EQ(m.RequestedFormat, 1u);
    EXPECT_TRUE(IsNopProc(m.Extract));
    // With a filter that uses no mipmaps only level 0 counts, so the verdict of 0 comes from the
    // empty level and not from an incomplete chain.
    Bound(TextureTarget2D)->MinFilter = GL_LINEAR;
    EXPECT_EQ(CheckTextureForHardware(gc, Bound(TextureTarget2D)), 0);
}

// Sizes are checked before they are shifted or multiplied, in 64 bits.
TEST_F(TextureObjects, LevelAllocationRefusesSizesBeyondTheLevelsLimit) {
    glBindTexture(GL_TEXTURE_2D, 1);
    TextureObject* t = Bound(TextureTarget2D);
    // Level l takes an inner size of up to 2048 >> l: 2048 on level 0, 1024 on level 1 and 1 on
    // level 11, the last one. The border comes on top, so 2050 x 3 on level 0 and 3 x 3 on level
    // 11 pass. 0x40000002 with a border is 2^30 inside, which would overflow if it were multiplied
    // in 32 bits.
    const struct {
        int32_t level;
        GLsizei width, height;
        GLint border;
        GLenum error;
    } cases[] = {
        {0, 2048, 2048, 0, 0},
        {0, 4096, 1, 0, GL_INVALID_VALUE},
        {1, 2048, 1, 0, GL_INVALID_VALUE},
        {1, 1024, 1024, 0, 0},
        {11, 1, 1, 0, 0},
        {11, 2, 1, 0, GL_INVALID_VALUE},
        {11, 3, 3, 1, 0},
        {0, 2050, 3, 1, 0},
        {0, 0x40000002, 3, 1, GL_INVALID_VALUE},
        {0, INT32_MAX, 1, 0, GL_INVALID_VALUE},
        {0, 1, INT32_MAX, 0, GL_INVALID_VALUE},
        {0, -2, 1, 0, GL_INVALID_VALUE},
        {12, 1, 1, 0, GL_INVALID_VALUE},
        {-1, 1, 1, 0, GL_INVALID_VALUE},
        {INT32_MIN, 1, 1, 0, GL_INVALID_VALUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        // Called directly, so sizes that the entry points refuse earlier reach the allocator's own
        // checks. Depth is one layer plus a border layer on either side, and the last argument is
        // the number of dimensions.
        uint8_t* data = AllocMipLevel(gc, t, c.level, GL_RGBA, c.width, c.height, 2 * c.border + 1, c.border, 2);
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(data != nullptr, c.error == 0);
        if (data) {
            EXPECT_EQ(t->Levels[c.level]->Width, c.width);
            // Only accepted cases have storage to give back. Freeing it lets each case start from
            // a level without any.
            FreeMipLevel(gc, t, c.level);
        }
    }
    // A refused level is left as it was.
    Define2D(2, 4);
    EXPECT_EQ(AllocMipLevel(gc, t, 2, GL_RGBA, 1024, 1024, 1, 0, 2), nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(t->Levels[2]->InnerWidth, 4);
    EXPECT_NE(t->Levels[2]->Data, nullptr);
}

TEST_F(TextureObjects, AFailedLevelAllocationIsOutOfMemoryAndLeavesNoStorage) {
    glBindTexture(GL_TEXTURE_2D, 1);
    // Gives the level storage that the failing call has to replace. Unlike a refused size, a
    // failed allocation does not bring the old image back: the level ends with neither storage nor
    // size.
    Define2D(0, 4);
    Settle();
    platform::FailGlobalAllocAfter(1);
    Define2D(0, 64);
    platform::FailGlobalAllocAfter(0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(gc->BeginMode, 2u);  // still asks for validation
    const MipLevel& m = Level(TextureTarget2D, 0);
    EXPECT_EQ(m.Data, nullptr);
    EXPECT_EQ(m.Width, 0);  // no sizes without storage
    Bound(TextureTarget2D)->MinFilter = GL_NEAREST;
    EXPECT_EQ(CheckTextureForHardware(gc, Bound(TextureTarget2D)), 0);
}

// --- Proxies ------------------------------------------------------------------------------

TEST_F(TextureObjects, ProxyLevelsDescribeAnImageWithoutStorage) {
    Settle();
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), 0u);
    // This reference is read again after the two calls in the loop below, so it relies on the
    // level's record staying where it is.
    const MipLevel& m = Level(TextureTargetProxy2D, 0);
    EXPECT_EQ(m.Data, nullptr);
    EXPECT_EQ(m.Width, 64);
    EXPECT_EQ(m.Height, 32);
    EXPECT_EQ(m.Border, 0);
    EXPECT_EQ(m.RequestedFormat, static_cast<uint32_t>(GL_LUMINANCE_ALPHA));
    EXPECT_EQ(m.LuminanceBits, 8);
    EXPECT_EQ(m.AlphaBits, 8);
    EXPECT_TRUE(IsNopProc(m.Extract));

    // Too large: everything reads back as 0, and no error is recorded.
    for (const GLsizei size : {4096, 4098}) {
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, size, 2, size == 4098 ? 1 : 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        EXPECT_EQ(Error(), 0u);
        EXPECT_EQ(m.Width, 0);
        EXPECT_EQ(m.Height, 0);
        EXPECT_EQ(m.Border, 0);
        // 0 here, whereas an undefined level reports 1. A proxy that was refused can be told from
        // one that was never asked.
        EXPECT_EQ(m.RequestedFormat, 0u);
        EXPECT_EQ(m.BaseFormat, 0u);
        EXPECT_EQ(m.AlphaBits, 0);
    }
    glTexImage1D(GL_PROXY_TEXTURE_1D, 3, GL_RGB, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), 0u);
    // 2048 >> 3 = 256 is just the limit for level 3, so this one fits.
    EXPECT_EQ(Level(TextureTargetProxy1D, 3).Width, 256);
    EXPECT_EQ(Level(TextureTargetProxy1D, 3).Data, nullptr);
    glTexImage1D(GL_PROXY_TEXTURE_1D, 3, GL_RGB, 512, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Level(TextureTargetProxy1D, 3).Width, 0);  // 512 > 2048 >> 3
    // A proxy has no sub-images.
    glTexSubImage1D(GL_PROXY_TEXTURE_1D, 3, 0, 1, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
}

// What the level queries report of proxies: the image when it fits, zeros
// when it does not.
TEST_F(TextureObjects, ProxyLevelsReadBackThroughTheLevelQueries) {
    auto query = [](GLenum target, GLint level) {
        const GLenum names[] = {GL_TEXTURE_WIDTH,     GL_TEXTURE_HEIGHT,     GL_TEXTURE_BORDER,
                                GL_TEXTURE_COMPONENTS, GL_TEXTURE_RED_SIZE,   GL_TEXTURE_ALPHA_SIZE,
                                GL_TEXTURE_LUMINANCE_SIZE};
        std::vector<GLint> values;
        for (GLenum name : names) {
            // -7 is no valid answer, so a query that writes nothing shows up in the result.
            GLint v = -7;
            glGetTexLevelParameteriv(target, level, name, &v);
            values.push_back(v);
        }
        return values;
    };
    glTexImage2D(GL_PROXY_TEXTURE_2D, 1, GL_RGB5_A1, 66, 18, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // 66 x 18 is reported with its border. The components answer is the format as asked for, while
    // the sizes are those of the 8-bit storage rather than 5 and 1.
    EXPECT_EQ(query(GL_PROXY_TEXTURE_2D, 1), (std::vector<GLint>{66, 18, 1, GL_RGB5_A1, 8, 8, 0}));
    glTexImage1D(GL_PROXY_TEXTURE_1D, 0, GL_LUMINANCE, 258, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
    // A 1-D image reports a height of 1 even when it has a border.
    EXPECT_EQ(query(GL_PROXY_TEXTURE_1D, 0), (std::vector<GLint>{258, 1, 1, GL_LUMINANCE, 0, 0, 8}));
    EXPECT_EQ(Error(), 0u);

    glTexImage2D(GL_PROXY_TEXTURE_2D, 1, GL_RGB5_A1, 2048, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);  // > 1024
    // 2048 would fit on level 0 but not on level 1, whose limit is 1024. All seven answers turn to
    // 0, replacing those of the image that fitted.
    EXPECT_EQ(query(GL_PROXY_TEXTURE_2D, 1), (std::vector<GLint>(7, 0)));
    glTexImage1D(GL_PROXY_TEXTURE_1D, 0, GL_LUMINANCE, 4098, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(query(GL_PROXY_TEXTURE_1D, 0), (std::vector<GLint>(7, 0)));
    EXPECT_EQ(Error(), 0u);
    // The real target is not touched by its proxy.
    EXPECT_EQ(query(GL_TEXTURE_2D, 1)[0], 0);
}

// --- Image entry checks -------------------------------------------------------------------

struct ImageCase {
    const char* name;
    GLenum target;
    GLint level;
    GLint internal;
    GLsizei width, height;
    GLint border;
    GLenum format, type;
    GLenum error;
    bool marks = false;  // an error of the level allocation still asks for validation
};

TEST_F(TextureObjects, TexImageChecksItsArgumentsInOrder) {
    const GLenum E = GL_INVALID_ENUM, V = GL_INVALID_VALUE, O = GL_INVALID_OPERATION;
    const GLenum T2 = GL_TEXTURE_2D, UB = GL_UNSIGNED_BYTE, RGBA = GL_RGBA;
    // Rows named "x before y" carry two faults and expect the error of the first. They fix the
    // order: target, border, type, format, internal format. The type check reports
    // GL_INVALID_OPERATION when a packed type does not match its format. Sizes must be powers of
    // two without the border, so 6 with a border passes as 4. 2^30 is such a power and is stopped
    // only by the level allocation, hence its marks flag, while 2^31 - 1 fails earlier.
    const ImageCase cases[] = {
        {"accepted", T2, 0, GL_RGBA, 4, 4, 0, RGBA, UB, 0},
        {"target", GL_TEXTURE_ENV, 0, GL_RGBA, 4, 4, 0, RGBA, UB, E},
        {"1-D target for a 2-D image", GL_TEXTURE_1D, 0, GL_RGBA, 4, 4, 0, RGBA, UB, E},
        {"shared palette target", GL_SHARED_TEXTURE_PALETTE_EXT, 0, GL_RGBA, 4, 4, 0, RGBA, UB, E},
        {"target before border", GL_TEXTURE_ENV, 0, GL_RGBA, 4, 4, 2, RGBA, UB, E},
        {"border 2", T2, 0, GL_RGBA, 4, 4, 2, RGBA, UB, V},
        {"border -1", T2, 0, GL_RGBA, 4, 4, -1, RGBA, UB, V},
        {"border before type", T2, 0, GL_RGBA, 4, 4, 2, RGBA, GL_2_BYTES, V},
        {"level 12", T2, 12, GL_RGBA, 1, 1, 0, RGBA, UB, V},
        {"negative level", T2, -1, GL_RGBA, 4, 4, 0, RGBA, UB, V},
        {"negative Qarn level of an RGB image", T2, -1, GL_RGB_QARN, 4, 4, 0, RGBA, UB, V},
        {"Qarn level beyond the chain", T2, -12, GL_RGB_QARN, 4, 4, 0, GL_RGB_QARN, UB, V},
        {"bitmap of colours", T2, 0, GL_RGBA, 4, 4, 0, RGBA, GL_BITMAP, E},
        {"bitmap of indices", T2, 0, GL_RGBA, 4, 4, 0, GL_COLOR_INDEX, GL_BITMAP, 0},
        {"2 bytes", T2, 0, GL_RGBA, 4, 4, 0, RGBA, GL_2_BYTES, E},
        {"unknown type", T2, 0, GL_RGBA, 4, 4, 0, RGBA, 0x1500, E},
        {"3:3:2 of RGBA", T2, 0, GL_RGB, 4, 4, 0, RGBA, GL_UNSIGNED_BYTE_3_3_2_EXT, O},
        {"3:3:2 of BGR", T2, 0, GL_RGB, 4, 4, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE_3_3_2_EXT, 0},
        {"4:4:4:4 of RGB", T2, 0, GL_RGBA, 4, 4, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4_EXT, O},
        {"8:8:8:8 of ABGR", T2, 0, GL_RGBA, 4, 4, 0, GL_ABGR_EXT, GL_UNSIGNED_INT_8_8_8_8_EXT, 0},
        {"type before format", T2, 0, GL_RGBA, 4, 4, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT_5_5_5_1_EXT, O},
        {"depth format", T2, 0, GL_RGBA, 4, 4, 0, GL_DEPTH_COMPONENT, UB, E},
        {"stencil format", T2, 0, GL_RGBA, 4, 4, 0, GL_STENCIL_INDEX, UB, E},
        {"Qarn format of an RGBA level", T2, 0, GL_RGBA, 4, 4, 0, GL_RGB_QARN, UB, V},
        {"format before internal format", T2, 0, 0x804E, 4, 4, 0, GL_DEPTH_COMPONENT, UB, E},
        {"internal format 0x804E", T2, 0, 0x804E, 4, 4, 0, RGBA, UB, E},
        {"internal format 5", T2, 0, 5, 4, 4, 0, RGBA, UB, E},
        {"internal format 0", T2, 0, 0, 4, 4, 0, RGBA, UB, E},
        {"colour index of RGBA", T2, 0, GL_COLOR_INDEX8_EXT, 4, 4, 0, RGBA, UB, V},
        {"colour index of floats", T2, 0, GL_COLOR_INDEX8_EXT, 4, 4, 0, GL_COLOR_INDEX, GL_FLOAT, V},
        {"colour index of indices", T2, 0, GL_COLOR_INDEX4_EXT, 4, 4, 0, GL_COLOR_INDEX, GL_SHORT, 0},
        {"Qarn of luminance", T2, 0, GL_RGB_QARN, 4, 4, 0, GL_LUMINANCE, UB, V},
        {"Qarn of BGRA", T2, 0, GL_RGB_QARN_ALT, 4, 4, 0, GL_BGRA_EXT, UB, 0},
        {"width 6", T2, 0, GL_RGBA, 6, 4, 0, RGBA, UB, V},
        {"width 6 with a border", T2, 0, GL_RGBA, 6, 6, 1, RGBA, UB, 0},
        {"height 5", T2, 0, GL_RGBA, 4, 5, 0, RGBA, UB, V},
        {"width 1 with a border", T2, 0, GL_RGBA, 1, 4, 1, RGBA, UB, V},
        {"negative width", T2, 0, GL_RGBA, -4, 4, 0, RGBA, UB, V},
        {"width 2^31 - 1", T2, 0, GL_RGBA, INT32_MAX, 4, 0, RGBA, UB, V},
        {"width 2^30 beyond the limit", T2, 0, GL_RGBA, 1 << 30, 1, 0, RGBA, UB, V, true},
        {"1-D target", GL_TEXTURE_1D, 0, GL_RGBA, 4, 1, 0, RGBA, UB, E},  // 2-D entry
        {"proxy too large, no error", GL_PROXY_TEXTURE_2D, 0, GL_RGBA, 8192, 8192, 0, RGBA, UB, 0},
    };
    glBindTexture(GL_TEXTURE_2D, 1);
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Accepted rows leave validation pending and an image behind. Settling clears the first;
        // the image does not matter, as the loop compares only the error and BeginMode.
        Settle();
        glTexImage2D(c.target, c.level, c.internal, c.width, c.height, c.border, c.format, c.type, nullptr);
        EXPECT_EQ(Error(), c.error);
        // Checks that fail change nothing and ask for no validation.
        EXPECT_EQ(gc->BeginMode, c.error && !c.marks ? 0u : 2u);
    }
    // The 1-D entry takes only 1-D targets, and no negative levels.
    const ImageCase lines[] = {
        {"accepted", GL_TEXTURE_1D, 0, GL_RGBA, 8, 1, 0, RGBA, UB, 0},
        {"2-D target", T2, 0, GL_RGBA, 8, 1, 0, RGBA, UB, E},
        {"width 12", GL_TEXTURE_1D, 0, GL_RGBA, 12, 1, 0, RGBA, UB, V},
        {"Qarn chain", GL_TEXTURE_1D, -2, GL_RGB_QARN, 8, 1, 0, GL_RGB_QARN, UB, V},
    };
    for (const ImageCase& c : lines) {
        SCOPED_TRACE(std::string("1-D ") + c.name);
        Settle();
        glTexImage1D(c.target, c.level, c.internal, c.width, c.border, c.format, c.type, nullptr);
        EXPECT_EQ(Error(), c.error);
    }
}

TEST_F(TextureObjects, TexImageInsideBeginIsRefusedAndPendingStateIsValidatedFirst) {
    gc->BeginMode = 1;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Level(TextureTarget2D, 0).Data, nullptr);
    // The refusal inside glBegin comes before anything else is done: no flush, and no storage
    // made.
    EXPECT_EQ(Flushes, 0);
    gc->BeginMode = 2;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Validations, 1);
    EXPECT_EQ(Flushes, 1);
    EXPECT_EQ(Error(), 0u);
    EXPECT_NE(Level(TextureTarget2D, 0).Data, nullptr);
    // Validation ran once on entry and cleared the pending state. The 2 seen now is a new request,
    // made by the image that was just defined.
    EXPECT_EQ(gc->BeginMode, 2u);
    EXPECT_EQ(gc->DirtyBits & 0x1, 0x1u);
}

TEST_F(TextureObjects, ANegativeQarnLevelAllocatesTheChainDownToOneByOne) {
    glBindTexture(GL_TEXTURE_2D, 1);
    // A level of -n asks for levels 0 to n in one call, each half the size of the one before. With
    // -2 that is 16 x 8, 8 x 4 and 4 x 2, and level 3 gets nothing.
    glTexImage2D(GL_TEXTURE_2D, -2, GL_RGB_QARN, 16, 8, 0, GL_RGB_QARN, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), 0u);
    const int sizes[3][2] = {{16, 8}, {8, 4}, {4, 2}};
    for (int l = 0; l < 3; ++l) {
        EXPECT_EQ(Level(TextureTarget2D, l).Width, sizes[l][0]) << l;
        EXPECT_EQ(Level(TextureTarget2D, l).Height, sizes[l][1]) << l;
    }
    EXPECT_EQ(Level(TextureTarget2D, 3).Data, nullptr);
    // A chain asked for beyond 1 x 1 stops there.
    glTexImage2D(GL_TEXTURE_2D, -11, GL_RGB_QARN, 4, 2, 0, GL_RGB_QARN, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), 0u);
    EXPECT_EQ(Level(TextureTarget2D, 2).Width, 1);
    EXPECT_EQ(Level(TextureTarget2D, 2).Height, 1);
    EXPECT_EQ(Level(TextureTarget2D, 3).Width, 0);
    EXPECT_EQ(Level(TextureTarget2D, 3).Data, nullptr);
}

TEST_F(TextureObjects, SubImagesStayInsideTheLevelAndItsBorder) {
    const GLenum V = GL_INVALID_VALUE;
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 10, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);  // inner 8 x 4
    const uint8_t pixels[4 * 16 * 16] = {};
    // With 8 x 4 inside and a border of 1, x may start at -1 and x + w may reach 9, y may start at
    // -1 and y + h may reach 5. So 1 + 8 passes and 2 + 8 does not. The last three rows would fool
    // sums made in 32 bits: INT32_MAX + INT32_MAX wraps to -2, which lies below the right limit.
    const struct {
        const char* name;
        GLint x, y;
        GLsizei w, h;
        GLenum error;
    } cases[] = {
        {"whole inner image", 0, 0, 8, 4, 0},
        {"whole level with its border", -1, -1, 10, 6, 0},
        {"one texel into the right border", 1, 0, 8, 4, 0},
        {"two texels past the inner image", 2, 0, 8, 4, V},
        {"left of the border", -2, 0, 1, 1, V},
        {"below the border", 0, -2, 1, 1, V},
        {"into the top border", 0, 0, 1, 5, 0},
        {"past the top", 0, 2, 1, 5, V},
        {"negative width", 0, 0, -1, 1, V},
        {"negative height", 0, 0, 1, -1, V},
        {"empty", 3, 3, 0, 0, 0},
        {"offset that would wrap", INT32_MAX, 0, INT32_MAX, 1, V},
        {"huge negative offset and width", INT32_MIN, 0, INT32_MAX, 1, V},
        {"huge width from inside", 2, 0, INT32_MAX - 1, 1, V},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settle();
        glTexSubImage2D(GL_TEXTURE_2D, 0, c.x, c.y, c.w, c.h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        EXPECT_EQ(Error(), c.error);
        // The copy from the framebuffer gets the same rectangle and must come to the same verdict.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, c.x, c.y, 0, 0, c.w, c.h);
        EXPECT_EQ(Error(), c.error);
    }
    // The 1-D forms check x alone.
    glBindTexture(GL_TEXTURE_1D, 2);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    Settle();
    // Four texels and no border: 1 + 3 = 4 just fits and 2 + 3 = 5 does not. The copy at -1
    // further down is refused as there is no border to start in.
    glTexSubImage1D(GL_TEXTURE_1D, 0, 1, 3, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(Error(), 0u);
    glTexSubImage1D(GL_TEXTURE_1D, 0, 2, 3, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(Error(), V);
    glCopyTexSubImage1D(GL_TEXTURE_1D, 0, -1, 0, 0, 2);
    EXPECT_EQ(Error(), V);
}

// New texels must reach whatever copy of the level validation makes, in one
// dimension as in two.
TEST_F(TextureObjects, SubImagesOfBothDimensionsAskForValidation) {
    const uint8_t texel[4] = {1, 2, 3, 4};
    glBindTexture(GL_TEXTURE_1D, 1);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Defining the level has itself asked for validation, so this has to be cleared before the
    // sub-image can prove that it asks too.
    Settle();
    glTexSubImage1D(GL_TEXTURE_1D, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(Error(), 0u);
    EXPECT_EQ(gc->BeginMode, 2u);
    EXPECT_EQ(gc->DirtyBits & 0x1, 0x1u);
    // The object is marked as well as the context, so that the changed image is known to need
    // uploading.
    EXPECT_EQ(Bound(TextureTarget1D)->ImageState, static_cast<uint32_t>(TextureImageUpload));
    glBindTexture(GL_TEXTURE_2D, 2);
    Define2D(0, 2);
    Settle();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(Error(), 0u);
    EXPECT_EQ(gc->BeginMode, 2u);
    EXPECT_EQ(gc->DirtyBits & 0x1, 0x1u);
}

TEST_F(TextureObjects, SubImageChecksComeInTheirOrder) {
    const GLenum E = GL_INVALID_ENUM, V = GL_INVALID_VALUE, O = GL_INVALID_OPERATION;
    glBindTexture(GL_TEXTURE_2D, 1);
    // Only level 0 is defined. The rows on level 1 depend on that level having no storage.
    Define2D(0, 8);
    const uint8_t pixels[64] = {};
    const struct {
        const char* name;
        GLenum target;
        GLint level;
        GLenum format, type;
        GLsizei w;
        GLenum error;
    } cases[] = {
        {"accepted", GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 1, 0},
        {"proxy target", GL_PROXY_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 1, E},
        {"1-D target", GL_TEXTURE_1D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 1, E},
        {"type", GL_TEXTURE_2D, 0, GL_RGBA, GL_2_BYTES, 1, E},
        {"type before level", GL_TEXTURE_2D, 40, GL_RGB, GL_UNSIGNED_INT_8_8_8_8_EXT, 1, O},
        {"format", GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, 1, E},
        {"Qarn format", GL_TEXTURE_2D, 0, GL_RGB_QARN, GL_UNSIGNED_BYTE, 1, E},
        {"format before level", GL_TEXTURE_2D, -1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 1, E},
        {"level 12", GL_TEXTURE_2D, 12, GL_RGBA, GL_UNSIGNED_BYTE, 1, V},
        {"negative level", GL_TEXTURE_2D, -1, GL_RGBA, GL_UNSIGNED_BYTE, 1, V},
        {"level without storage", GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, 1, O},
        {"storage before bounds", GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, -1, O},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settle();
        glTexSubImage2D(c.target, c.level, 0, 0, c.w, 1, c.format, c.type, pixels);
        EXPECT_EQ(Error(), c.error);
        if (c.error) EXPECT_EQ(gc->BeginMode, 0u);
    }
}

TEST_F(TextureObjects, CopyTexImageChecksTheTargetAndComponentCountsBesides) {
    const GLenum E = GL_INVALID_ENUM, V = GL_INVALID_VALUE;
    glBindTexture(GL_TEXTURE_2D, 1);
    const struct {
        const char* name;
        GLenum target;
        GLint level;
        GLenum internal;
        GLsizei w;
        GLint border;
        GLenum error;
    } cases[] = {
        {"proxy", GL_PROXY_TEXTURE_2D, 0, GL_RGBA, 4, 0, E},
        {"component count", GL_TEXTURE_2D, 0, 3, 4, 0, E},
        {"bad border first", GL_TEXTURE_2D, 0, 3, 4, 2, V},
        {"colour index internal format", GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, 4, 0, V},
        {"width 3", GL_TEXTURE_2D, 0, GL_RGBA, 3, 0, V},
        {"negative level", GL_TEXTURE_2D, -1, GL_RGBA, 4, 0, V},
        {"unknown target", GL_TEXTURE_ENV, 0, GL_RGBA, 4, 0, E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settle();
        // The width serves as the height too, so a width of 3 makes both sides bad.
        glCopyTexImage2D(c.target, c.level, c.internal, 0, 0, c.w, c.w, c.border);
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(gc->BeginMode, 0u);
        // Every row is refused, so level 0 stays undefined. The sub-image copy after the loop
        // relies on that to get its GL_INVALID_OPERATION.
        EXPECT_EQ(Level(TextureTarget2D, 0).Data, nullptr);
        EXPECT_EQ(Level(TextureTargetProxy2D, 0).Width, 0);
    }
    glCopyTexImage1D(GL_TEXTURE_1D, 0, 1, 0, 0, 4, 0);
    EXPECT_EQ(Error(), E);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, 1);  // nothing defined yet
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    glCopyTexSubImage2D(GL_PROXY_TEXTURE_2D, 0, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(Error(), E);
}

// --- Stored texels ----------------------------------------------------------------------

// The texels of level 0 as stored, byte by byte.
std::vector<uint8_t> StoredBytes(const MipLevel& m) {
    const size_t bytes = size_t(m.Format->BitsPerTexel) * m.Width * m.Height / 8;
    return std::vector<uint8_t>(m.Data, m.Data + bytes);
}

// The components of each internal format from an RGBA image: luminance and
// intensity take red.
TEST_F(TextureObjects, ImagesAreStoredInTheLevelsLayout) {
    // All sixteen bytes differ, so a component taken from the wrong place shows. For
    // luminance-alpha the picks 0 and 3 give 10, 40, 50, 80 and so on.
    const uint8_t rgba[2 * 2 * 4] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    const struct {
        GLenum internal;
        std::vector<int> picks;  // source component per stored byte
    } cases[] = {
        {GL_LUMINANCE8, {0}}, {GL_LUMINANCE8_ALPHA8, {0, 3}}, {GL_RGB8, {0, 1, 2}},
        {GL_RGBA8, {0, 1, 2, 3}}, {GL_ALPHA8, {3}},            {GL_INTENSITY8, {0}},
        {GL_RGB5, {0, 1, 2}},    {4, {0, 1, 2, 3}},
    };
    glBindTexture(GL_TEXTURE_2D, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.internal);
        glTexImage2D(GL_TEXTURE_2D, 0, c.internal, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        ASSERT_EQ(Error(), 0u);
        std::vector<uint8_t> expected;
        for (int texel = 0; texel < 4; ++texel)
            for (int pick : c.picks) expected.push_back(rgba[texel * 4 + pick]);
        EXPECT_EQ(StoredBytes(Level(TextureTarget2D, 0)), expected);
    }
}

TEST_F(TextureObjects, ImagesOfOtherFormatsFillTheMissingComponents) {
    const uint8_t two[2] = {60, 200};
    // Missing colours are filled with 0 and a missing alpha with 255, while luminance spreads to
    // red, green and blue. Green into luminance gives 0 because luminance is taken from red, which
    // a green image does not have.
    const struct {
        const char* name;
        GLenum internal, format;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"luminance into RGBA", GL_RGBA8, GL_LUMINANCE, {60, 60, 60, 255, 200, 200, 200, 255}},
        {"alpha into RGBA", GL_RGBA8, GL_ALPHA, {0, 0, 0, 60, 0, 0, 0, 200}},
        {"red into RGB", GL_RGB8, GL_RED, {60, 0, 0, 200, 0, 0}},
        {"green into luminance", GL_LUMINANCE8, GL_GREEN, {0, 0}},
        {"luminance-alpha into luminance-alpha", GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, {60, 200}},
    };
    glBindTexture(GL_TEXTURE_1D, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Luminance-alpha needs both bytes for one texel; the other formats read two texels of one
        // byte each.
        const GLsizei width = c.format == GL_LUMINANCE_ALPHA ? 1 : 2;
        glTexImage1D(GL_TEXTURE_1D, 0, c.internal, width, 0, c.format, GL_UNSIGNED_BYTE, two);
        ASSERT_EQ(Error(), 0u);
        EXPECT_EQ(StoredBytes(Level(TextureTarget1D, 0)), c.expected);
    }
}

TEST_F(TextureObjects, ColourIndexImagesKeepTheirIndices) {
    // With the default alignment of 4 the second row would be looked for at offset 4, behind the
    // end of the 4-byte array.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows of 2 bytes
    glBindTexture(GL_TEXTURE_2D, 1);
    const uint8_t bytes[4] = {0, 7, 128, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, 2, 2, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, bytes);
    ASSERT_EQ(Error(), 0u);
    EXPECT_EQ(StoredBytes(Level(TextureTarget2D, 0)), std::vector<uint8_t>(bytes, bytes + 4));
    // Values with the high bit set, and 0xFFFF, must come back unchanged: indices are neither
    // scaled nor treated as signed.
    const uint16_t shorts[4] = {0, 0x0123, 0x8000, 0xFFFF};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX16_EXT, 2, 2, 0, GL_COLOR_INDEX, GL_UNSIGNED_SHORT, shorts);
    ASSERT_EQ(Error(), 0u);
    const MipLevel& m = Level(TextureTarget2D, 0);
    for (int i = 0; i < 4; ++i) {
        uint16_t v;
        std::memcpy(&v, m.Data + 2 * i, 2);
        EXPECT_EQ(v, shorts[i]) << i;
    }
}

TEST_F(TextureObjects, BordersAndOneDimensionalRowsGoWhereTheLevelKeepsThem) {
    // A 1-D level with a border keeps its texels in the middle of three rows.
    const uint8_t line[4 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    glBindTexture(GL_TEXTURE_1D, 1);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, line);
    ASSERT_EQ(Error(), 0u);
    // Three rows of 4 texels with 4 bytes each. The image fills bytes 16 to 31, and the border
    // rows around it are expected to be 0.
    std::vector<uint8_t> expected(3 * 16, 0);
    std::memcpy(expected.data() + 16, line, 16);
    EXPECT_EQ(StoredBytes(Level(TextureTarget1D, 0)), expected);

    // A sub-image one texel into the left border.
    const uint8_t two[2 * 4] = {101, 102, 103, 104, 105, 106, 107, 108};
    glTexSubImage1D(GL_TEXTURE_1D, 0, -1, 2, GL_RGBA, GL_UNSIGNED_BYTE, two);
    ASSERT_EQ(Error(), 0u);
    // Offset -1 is the left border texel, which is the first texel of the middle row, so the two
    // new texels cover bytes 16 to 23 and the rest keeps its old values.
    std::memcpy(expected.data() + 16, two, 8);
    EXPECT_EQ(StoredBytes(Level(TextureTarget1D, 0)), expected);

    // A 2-D level with a border: rows of Width texels, border row first.
    glBindTexture(GL_TEXTURE_2D, 2);
    std::vector<uint8_t> image(4 * 4, 0);
    for (int i = 0; i < 16; ++i) image[i] = uint8_t(i + 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 4, 4, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, image.data());
    ASSERT_EQ(Error(), 0u);
    EXPECT_EQ(StoredBytes(Level(TextureTarget2D, 0)), image);
    const uint8_t patch[2] = {200, 201};
    // Offsets count from the inner image. Inner column 1 of row 0 is stored column 2 of row 1, so
    // the patch lands at bytes 6 and 7, the second of which is already the right border.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 0, 2, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, patch);  // inner row 0
    ASSERT_EQ(Error(), 0u);
    image[1 * 4 + 2] = 200;
    image[1 * 4 + 3] = 201;
    EXPECT_EQ(StoredBytes(Level(TextureTarget2D, 0)), image);
}

TEST_F(TextureObjects, ImagesAreReadThroughTheUnpackStateAndPixelTransfer) {
    // A 2 x 2 window of a 3-wide image, one row and one pixel in.
    const uint8_t source[3 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 1);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, source);
    ASSERT_EQ(Error(), 0u);
    EXPECT_EQ(StoredBytes(Level(TextureTarget2D, 0)), (std::vector<uint8_t>{5, 6, 8, 9}));

    // The list bodies read tightly packed images whatever the unpack state.
    TexImage2DPacked(gc, GL_TEXTURE_2D, 0, GL_LUMINANCE8, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, source);
    ASSERT_EQ(Error(), 0u);
    EXPECT_EQ(StoredBytes(Level(TextureTarget2D, 0)), (std::vector<uint8_t>{1, 2, 3, 4}));
    // The skips would otherwise also move the start of the single-pixel image below.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);

    // Red scaled by a half on the way in.
    glPixelTransferf(GL_RED_SCALE, 0.5f);
    const uint8_t rgb[3] = {200, 100, 50};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    ASSERT_EQ(Error(), 0u);
    // 200 * 0.5 = 100. Green and blue have no scale set and pass unchanged.
    EXPECT_EQ(StoredBytes(Level(TextureTarget2D, 0)), (std::vector<uint8_t>{100, 100, 50}));
}

TEST_F(TextureObjects, ALevelReadsBackThroughThePackState) {
    const uint8_t rgba[2 * 2 * 4] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    TextureObject* t = Bound(TextureTarget2D);
    // Green alone, each row padded to 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    uint8_t out[8];
    // 0xEE marks the two padding bytes behind each row, which the read-back has to leave alone.
    std::memset(out, 0xEE, sizeof out);
    PixelSpanInfo span{};
    // The steps build on each other: the span first gets its size and destination, then the level
    // as its source, then both sides are set up, unpack before pack, and only then is the level
    // fetched.
    InitGetTexImageSpan(gc, &span, 2, 2, 1, GL_GREEN, GL_UNSIGNED_BYTE, out);
    DescribeTexLevelImage(gc, &span, t, 0);
    ASSERT_TRUE(InitUnpackSpan(gc, &span) && InitPackSpan(gc, &span));
    gc->Procs.FetchLevelImageProc(gc, t, &span, 0);
    const uint8_t expected[8] = {20, 60, 0xEE, 0xEE, 100, 140, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(out, expected, 8), 0);
}

// --- Completeness ---------------------------------------------------------------------------

TEST_F(TextureObjects, CompletenessNeedsEveryLevelOfTheChainAlike) {
    // Every change is made to the complete chain 16, 8, 4, 2, 1. GL_RGBA8 on level 1 breaks it
    // although it is stored just like GL_RGBA, because the formats are compared as they were asked
    // for. With linear minification only level 0 matters, so only an empty level 0 fails there.
    const struct {
        const char* name;
        std::function<void(TextureObjects&)> change;
        int32_t mipmapped, linear;  // verdicts under a mipmap and the linear minification filter
    } cases[] = {
        {"whole chain", [](TextureObjects&) {}, 1, 1},
        {"missing level", [](TextureObjects& f) { f.Define2D(2, 0); }, 0, 1},
        {"level of another size", [](TextureObjects& f) { f.Define2D(2, 8); }, 0, 1},
        {"level of another border",
         [](TextureObjects&) {
             glTexImage2D(GL_TEXTURE_2D, 3, GL_RGBA, 3, 3, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
         },
         0, 1},
        {"level of another format", [](TextureObjects& f) { f.Define2D(1, 8, 0, GL_RGBA8); }, 0, 1},
        {"empty level 0", [](TextureObjects& f) { f.Define2D(0, 0); }, 0, 0},
        {"levels past 1 x 1 do not count", [](TextureObjects& f) { f.Define2D(5, 2); }, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new object under name 1, as levels left by the case before, such as
        // the one past 1 x 1, would stay in it.
        glBindTexture(GL_TEXTURE_2D, 0);
        const GLuint name = 1;
        glDeleteTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, 1);
        DefineChain(4);  // 16 x 16 to 1 x 1
        c.change(*this);
        ASSERT_EQ(Error(), 0u);
        TextureObject* t = Bound(TextureTarget2D);
        for (const GLenum min : {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}) {
            // Set directly in the object, which is where the check reads the filter from.
            t->MinFilter = min;
            EXPECT_EQ(CheckTextureForHardware(gc, t), c.mipmapped) << min;
        }
        t->MinFilter = GL_LINEAR;
        EXPECT_EQ(CheckTextureForHardware(gc, t), c.linear);
    }
    // Non-square chains halve each side down to 1.
    glBindTexture(GL_TEXTURE_2D, 2);
    const int sizes[][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (int l = 0; l < 4; ++l)
        glTexImage2D(GL_TEXTURE_2D, l, GL_RGB, sizes[l][0], sizes[l][1], 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    // The filter was not changed for this object, so it still has the default one, which uses
    // mipmaps, and the whole chain is checked.
    EXPECT_EQ(CheckTextureForHardware(gc, Bound(TextureTarget2D)), 1);
}

TEST_F(TextureObjects, CompletenessFollowsTheRenderingModeAndEnvironment) {
    struct Case {
        const char* name;
        uint8_t rgba;
        GLenum internal, mode;
        int32_t expected;
    };
    // The verdict depends on three things together: the rendering mode, the base format of level 0
    // and the environment mode. The same colour index level with GL_REPLACE passes in index
    // rendering and fails in RGBA rendering, where it would need a palette to turn indices into
    // colours.
    const Case cases[] = {
        {"RGBA modulate", 1, GL_RGBA, GL_MODULATE, 1},
        {"RGBA add", 1, GL_RGBA, GL_ADD, 0},
        {"RGBA decal of RGB", 1, GL_RGB, GL_DECAL, 1},
        {"RGBA decal of luminance", 1, GL_LUMINANCE, GL_DECAL, 0},
        {"RGBA blend of alpha", 1, GL_ALPHA, GL_BLEND, 1},
        {"RGBA replace of intensity", 1, GL_INTENSITY, GL_REPLACE, 1},
        {"RGBA colour index without a palette", 1, GL_COLOR_INDEX8_EXT, GL_REPLACE, 0},
        {"index modulate", 0, GL_COLOR_INDEX8_EXT, GL_MODULATE, 0},
        {"index blend", 0, GL_COLOR_INDEX8_EXT, GL_BLEND, 0},
        {"index add", 0, GL_COLOR_INDEX8_EXT, GL_ADD, 1},
        {"index replace", 0, GL_COLOR_INDEX8_EXT, GL_REPLACE, 1},
        {"index of an RGB level", 0, GL_RGB, GL_REPLACE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The colour index context is made for the first row that needs it and used again by the
        // later ones. TearDown destroys it.
        GLContext* ctx = c.rgba ? gc : (other ? other : (other = Make(0)));
        ASSERT_NE(ctx, nullptr);
        MakeCurrent(ctx);
        glBindTexture(GL_TEXTURE_2D, 1);
        // Colour index data is accepted for the RGBA and luminance formats as well, so only GL_RGB
        // is given data of its own kind. No pixels are passed in either case.
        glTexImage2D(GL_TEXTURE_2D, 0, c.internal, 4, 4, 0, c.internal == GL_RGB ? GL_RGB : GL_COLOR_INDEX,
                     GL_UNSIGNED_BYTE, nullptr);
        ASSERT_EQ(ctx->ErrorCode, 0u);
        ctx->Attrib.Texture.TexEnvUnits[0].Mode = c.mode;
        TextureObject* t = Bound(TextureTarget2D, ctx);
        // Takes the chain out of the question: with this filter level 0 alone decides.
        t->MinFilter = GL_NEAREST;
        EXPECT_EQ(CheckTextureForHardware(ctx, t), c.expected);
    }
    MakeCurrent(gc);
}

TEST_F(TextureObjects, AColourIndexTextureInRGBARenderingNeedsAPaletteWithColours) {
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, 4, 4, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, nullptr);
    TextureObject* t = Bound(TextureTarget2D);
    t->MinFilter = GL_NEAREST;
    // Decal makes the base format matter, since it passes RGB and fails luminance, so the verdicts
    // below show whose base format is used.
    gc->Attrib.Texture.TexEnvUnits[0].Mode = GL_DECAL;
    uint8_t entries[4 * 4] = {};
    ColorTable& own = t->ColorTable;
    own.BaseFormat = GL_RGB;
    own.Width = 0;  // an empty palette
    own.Entries = nullptr;
    EXPECT_EQ(CheckTextureForHardware(gc, t), 0);
    // The palette is chosen even when it is empty and the texture fails because of it.
    EXPECT_EQ(t->Palette, &own);
    own.Entries = entries;
    own.Width = 4;
    EXPECT_EQ(CheckTextureForHardware(gc, t), 1);  // the palette's RGB passes decal
    own.BaseFormat = GL_LUMINANCE;
    EXPECT_EQ(CheckTextureForHardware(gc, t), 0);  // and its luminance does not

    // With the shared palette enabled, the shared table decides.
    ColorTable& shared = SharedPaletteTexture(gc)->ColorTable;
    shared.BaseFormat = GL_RGBA;
    shared.Width = 2;
    shared.Entries = entries;
    // Bit 0x40 switches the shared palette on. The object's own palette is luminance at this point
    // and fails decal, so a verdict of 1 can only come from the shared table.
    gc->Attrib.Enable.TexEnableFlags |= 0x40;
    EXPECT_EQ(CheckTextureForHardware(gc, t), 1);
    EXPECT_EQ(t->Palette, &shared);
    gc->Attrib.Enable.TexEnableFlags &= ~0x40u;
    EXPECT_EQ(CheckTextureForHardware(gc, t), 0);
    EXPECT_EQ(t->Palette, &own);
    // The array lives on this function's stack, so neither table may still point to it when
    // TearDown destroys the objects.
    own.Entries = shared.Entries = nullptr;  // not the objects' own blocks
}

// Validation copies the block's parameters into the texture it picks, and
// into nothing else of the object.
TEST_F(TextureObjects, ValidationKeepsTheChosenObjectsCountAndOwner) {
    glBindTexture(GL_TEXTURE_2D, 6);
    // 4, 2 and 1: the default filter uses mipmaps, so the chain has to be whole for the texture to
    // be picked.
    DefineChain(2);
    TextureObject* t = Bound(TextureTarget2D);
    TexParamBlock& block = gc->Attrib.Texture.TexParams[TextureTarget2D];
    // Changed only in the block, so until validation runs the object still has GL_REPEAT and
    // GL_LINEAR.
    block.WrapS = GL_CLAMP;
    block.MagFilter = GL_NEAREST;
    gc->Attrib.Enable.TexEnableFlags |= 0x2;
    gc->DirtyBits = 0x1;
    // The real validation, called directly because the proc installed by Make handles only the
    // pixel state. Flag 0x2 switches 2-D texturing on, and dirty bit 0x1 asks for the texture
    // part.
    ValidateState(gc);
    EXPECT_EQ(gc->TextureBindings.RenderTexture, t);
    EXPECT_EQ(gc->TextureBindings.Texturing, 1);
    // The object's bookkeeping must survive the copy. A count overwritten with another value would
    // free the object too early or not at all.
    EXPECT_EQ(t->RefCount, 2);
    EXPECT_EQ(t->Owner, gc);
    EXPECT_EQ(t->WrapS, static_cast<uint32_t>(GL_CLAMP));
    EXPECT_EQ(t->MagFilter, static_cast<uint32_t>(GL_NEAREST));
    EXPECT_EQ(t->Name, 6u);
    gc->Attrib.Enable.TexEnableFlags &= ~0x2u;
}

}  // namespace
