// Texture names and handles, sampling copies and their eviction, the shared
// palette, the sprite texture, the per-frame retirement of the update ring,
// and the set-up and release at creation and deletion.
#include "glemu/glemu_residency.h"

#include <cstring>

#include "glemu/glemu_device.h"
#include "glemu/glemu_disk_cache.h"
#include "glemu/glemu_geometry.h"
#include "glemu/glemu_state_entries.h"
#include "glemu/glemu_textures.h"

GLemuTextureGlobals GLemuTextures;

namespace {

GLemuTextureGlobals& T() { return GLemuTextures; }

// Handle 0 is the default texture of name 0: never handed to another name.
bool HandleFree(uint32_t handle) { return handle != 0 && !T().InUse[handle]; }

// Does not touch Sampled: the caller must record the new value, or GLemuBindHardwareTexture
// compares against a stale one.
void SendSampled(uint32_t texture) {
    GLemuDeviceCallReported<&CoravelOps::SetState>(uint32_t(CoravelStateTexture), texture);
}

// A record on no list has null links and is neither end, so the else-if tests leave the list
// untouched.
void Unlink(GLemuTexRecord* r) {
    if (r->Newer)
        r->Newer->Older = r->Older;
    else if (T().Newest == r)
        T().Newest = r->Older;
    if (r->Older)
        r->Older->Newer = r->Newer;
    else if (T().Oldest == r)
        T().Oldest = r->Newer;
    r->Newer = r->Older = nullptr;
}

// The record must be off the list. Pushed onto an empty list, it becomes both ends.
void PushNewest(GLemuTexRecord* r) {
    r->Older = T().Newest;
    r->Newer = nullptr;
    if (T().Newest) T().Newest->Newer = r;
    T().Newest = r;
    if (!T().Oldest) T().Oldest = r;
}

// Same size, levels and format as the source but without texels; the caller fills it with
// CopyTexture.
uint32_t CreateDrawingCopy(GLemuTexRecord* r) {
    return GLemuDeviceCall<&CoravelOps::CreateTexture>(r->FormatCode, static_cast<int32_t>(r->Width),
                                                       GLemuPitch(r->Width, r->BytesPerTexel),
                                                       static_cast<int32_t>(r->Height),
                                                       static_cast<int32_t>(r->Levels), r->Kind,
                                                       static_cast<const void*>(nullptr), &r->Drawing);
}

}  // namespace

// Only overwrites fields: textures and the kept copy must be freed beforehand, and the list links
// are not cleared.
void GLemuResetTextureRecord(uint32_t handle) {
    GLemuTexRecord& r = T().Records[handle];
    r.State = GLemuTexEmpty;
    r.Source = r.Drawing = 0;
    r.Failed = r.AllLevelsLoaded = r.Reload = 0;
    r.KeptCopy = nullptr;
    r.KeptBytes = 0;
}

// Looking up an unknown name also gives it a handle; -1 means none could be given. Names share a
// bucket by their low 8 bits, so 1 and 257 are told apart only by the walk.
int32_t GLemuLookupTexture(GLuint name) {
    if (name == 0) return 0;
    GLemuTextureGlobals& t = T();
    GLemuNameNode** bucket = &t.Buckets[name & 0xFF];
    for (GLemuNameNode* n = *bucket; n; n = n->Next)
        if (n->Name == name) return static_cast<int32_t>(n->Handle);
    uint32_t looked = 0;
    // At most one full round of the 600 handles. Handle 0 never counts as free, so 599 can be
    // given out; with none free, the cursor ends where it started.
    while (looked < GLemuTextureHandles && !HandleFree(t.Cursor)) {
        t.Cursor = (t.Cursor + 1) % GLemuTextureHandles;
        ++looked;
    }
    if (looked == GLemuTextureHandles) return -1;
    const uint32_t handle = t.Cursor;
    auto* node = static_cast<GLemuNameNode*>(GLemuAlloc(sizeof(GLemuNameNode)));
    // Without memory for the node the name gets no handle.
    if (!node) return -1;
    *node = {name, handle, *bucket};
    *bucket = node;
    t.InUse[handle] = 1;
    GLemuResetTextureRecord(handle);
    GLemuResetTexState(&GLemuState.TexStates[handle]);
    // The next search starts past this handle, so a handle just deleted is not the first one
    // tried.
    t.Cursor = (handle + 1) % GLemuTextureHandles;
    return static_cast<int32_t>(handle);
}

void GLemuDeleteTextures(GLsizei count, const GLuint* names) {
    if (count < 1 || !names) return;
    GLemuGlobals& s = GLemuState;
    for (GLsizei i = 0; i < count; ++i) {
        const GLuint name = names[i];
        if (name == 0) continue;
        // An unknown name gets a handle here and loses it again in the same pass; 0 or -1 means
        // there is nothing to delete.
        const int32_t found = GLemuLookupTexture(name);
        if (found <= 0) continue;
        const uint32_t handle = static_cast<uint32_t>(found);
        // Must come before the handle can be given out again, because the reset done then drops
        // the pointers without freeing anything.
        GLemuReleaseTexture(handle);
        T().InUse[handle] = 0;
        // Walking the address of each link lets the first node of a bucket be removed like any
        // other.
        for (GLemuNameNode** link = &T().Buckets[name & 0xFF]; *link; link = &(*link)->Next)
            if ((*link)->Name == name) {
                GLemuNameNode* node = *link;
                *link = node->Next;
                GLemuFree(node);
                break;
            }
        // The default texture takes over from a deleted bound one.
        if (s.BoundTexture[0] == handle || s.CurrentTexture == handle) {
            s.BoundTexture[0] = s.CurrentTexture = 0;
            s.TextureStateSent = 0;
        }
    }
}

// Sends 0 itself because GLemuBindHardwareTexture(0) only switches texturing off. Clearing Sampled
// matters: a later texture with the same handle value would otherwise be taken as already bound.
void GLemuUnbindDrawing(const GLemuTexRecord* record) {
    if (record->Drawing == 0 || record->Drawing != T().Sampled) return;
    SendSampled(0);
    T().Sampled = 0;
    GLemuDisableTexturing();
}

// The ring owns the texture, so nothing is freed here. A source-only record is left with no
// drawing texture, and GLemuMakeTextureResident makes it a copy at its next use. Records in other
// states are unchanged.
void GLemuLeaveRing(GLemuTexRecord* r) {
    if (r->State == GLemuTexRingFromSourceOnly) {
        r->State = GLemuTexSourceOnly;
        r->Drawing = 0;
    } else if (r->State == GLemuTexRingFromDirect) {
        r->State = GLemuTexDirect;
        r->Drawing = r->Source;
    }
}

void GLemuDetachTexture(GLemuTexRecord* r) {
    if (r->State == GLemuTexResident)
        GLemuEvictTexture(r);
    else if (r->State == GLemuTexDirect)
        GLemuUnbindDrawing(r);
    else
        GLemuLeaveRing(r);
}

uint32_t GLemuEvictTexture(GLemuTexRecord* r) {
    if (r->State != GLemuTexResident) {
        GLemuLeaveRing(r);
        return 0;
    }
    // A drawing texture that is the source itself holds the only image and must not be freed.
    if (r->Drawing == r->Source) return 0;
    // Needs Drawing still set, since it is compared with the sampled texture; hence before the
    // free and the clearing.
    GLemuUnbindDrawing(r);
    GLemuDeviceCall<&CoravelOps::FreeTexture>(r->Drawing);
    r->Drawing = 0;
    r->State = GLemuTexSourceOnly;
    Unlink(r);
    return 1;
}

void GLemuEvictEveryTexture() {
    // Goes through the records rather than the list, so that records served by the ring leave it
    // as well.
    for (GLemuTexRecord& r : T().Records) GLemuEvictTexture(&r);
    // Whatever is left on the list is dropped with it.
    for (GLemuTexRecord& r : T().Records) r.Newer = r.Older = nullptr;
    T().Newest = T().Oldest = nullptr;
}

// Returns the texture to sample, or 0 when there is no source, the record has failed or no copy
// could be made. A call for a resident record does not move it in the list, so eviction here goes
// by when a copy was made, not by when it was last used.
uint32_t GLemuMakeTextureResident(uint32_t handle) {
    if (handle >= GLemuTextureHandles) return 0;
    GLemuTexRecord* r = &T().Records[handle];
    if (r->Source == 0 || r->Failed) return 0;
    if (r->State == GLemuTexResident) {
        // Repeated on every call while the flag stays set.
        if (r->Reload && r->Drawing) GLemuDeviceCallReported<&CoravelOps::CopyTexture>(r->Drawing, r->Source);
        return r->Drawing;
    }
    // Direct and ring records already have a texture to draw from and need no copy.
    if (r->State != GLemuTexSourceOnly) return r->Drawing;
    if (!T().Newest) GLemuEvictEveryTexture();
    bool lastResort = false;
    // Each failed attempt frees up to two copies and tries again. With A, B, C, D from oldest to
    // newest, the first failure evicts A and C, the second only B, because D then has no newer
    // neighbour.
    while (!CreateDrawingCopy(r)) {
        if (!T().Oldest || lastResort) return 0;
        bool freed = GLemuEvictTexture(T().Oldest) != 0;
        // Then the record two places newer than the one evicted first.
        if (freed && T().Oldest && T().Oldest->Newer) freed = GLemuEvictTexture(T().Oldest->Newer) != 0;
        // Nothing was freed by the last eviction, so everything goes and creation gets one more
        // attempt; lastResort keeps the loop from running on.
        if (!freed) {
            GLemuEvictEveryTexture();
            lastResort = true;
        }
    }
    PushNewest(r);
    r->State = GLemuTexResident;
    // The new copy has no image yet, so it is filled before its handle is returned.
    GLemuDeviceCallReported<&CoravelOps::CopyTexture>(r->Drawing, r->Source);
    return r->Drawing;
}

// Zero switches texturing off but leaves Sampled as it is, so binding the same texture again sends
// nothing. Binding does not switch texturing on; that is up to the caller.
void GLemuBindHardwareTexture(uint32_t texture) {
    if (texture == 0) {
        GLemuDisableTexturing();
        return;
    }
    if (texture == T().Sampled) return;
    SendSampled(texture);
    T().Sampled = texture;
}

void GLemuEnableTexturing() { GLemuSetState(CoravelStateTexturing, 1); }
void GLemuDisableTexturing() { GLemuSetState(CoravelStateTexturing, 0); }

bool GLemuTextureIsMipmapped(uint32_t handle) {
    if (handle >= GLemuTextureHandles) return false;
    const GLemuTexRecord& r = T().Records[handle];
    return r.Levels >= 2 && r.AllLevelsLoaded;
}

void GLemuReleaseTexture(uint32_t handle) {
    if (handle >= GLemuTextureHandles) return;
    GLemuTexRecord* r = &T().Records[handle];
    // Must come first: it frees a sampling copy or gives a ring texture back, so that only the
    // source is left to free below.
    GLemuDetachTexture(r);
    GLemuFree(r->KeptCopy);
    r->KeptCopy = nullptr;
    r->KeptBytes = 0;
    if (r->Source) {
        GLemuDeviceCall<&CoravelOps::FreeTexture>(r->Source);
        r->Source = r->Drawing = 0;
        r->State = GLemuTexEmpty;
        r->Failed = r->AllLevelsLoaded = 0;
    }
}

void GLemuSetSharedPalette(const uint8_t* entries, uint32_t count) {
    if (!entries) return;
    GLemuTextureGlobals& t = T();
    if (count > 256) count = 256;
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = entries + i * 4;
        std::memcpy(t.SharedPalette + i * 4, e, 4);
        // Opaque alpha, red, green, blue from the top byte down: bytes 0x10, 0x20, 0x30 give
        // 0xFF102030. The fourth byte is not used.
        const uint32_t word = 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
        if (t.PaletteWords[i] != word) changed = true;
        t.PaletteWords[i] = word;
    }
    // An identical palette costs no device call. The words start at zero while a converted word
    // has its alpha set, so the first load after initialisation counts as changed even when it is
    // all black.
    if (!changed) return;
    if (t.Palette) {
        GLemuDeviceCallReported<&CoravelOps::FreePalette>(t.Palette);
        t.Palette = 0;
        GLemuDeviceCallReported<&CoravelOps::CreatePalette>(1, 256, &t.Palette);
    }
    // Every entry: the ones this call does not name keep their colours.
    GLemuDeviceCall<&CoravelOps::LoadPalette>(t.Palette, 0, 256, static_cast<const uint32_t*>(t.PaletteWords));
    GLemuSetState(CoravelStatePalette, t.Palette);
}

void GLemuInitTextures() {
    GLemuTextureGlobals& t = T();
    // Records still holding textures of an earlier device are let go: their
    // handles mean nothing on this one.
    for (uint32_t h = 0; h < GLemuTextureHandles; ++h) {
        // Freed before the reset, which would only lose the pointer. The name table and InUse are
        // left alone, so names keep their handles on the new device.
        GLemuFree(t.Records[h].KeptCopy);
        GLemuResetTextureRecord(h);
        t.Records[h].Newer = t.Records[h].Older = nullptr;
    }
    std::memset(t.SharedPalette, 0, sizeof t.SharedPalette);
    std::memset(t.PaletteWords, 0, sizeof t.PaletteWords);
    t.Palette = GLemuState.SpriteTexture = 0;
    GLemuDeviceCallReported<&CoravelOps::CreatePalette>(1, 256, &t.Palette);
    uint16_t sprite[256];
    GLemuBuildSpriteTexels(sprite);
    // 16 texels of 2 bytes make the pitch of 32.
    GLemuDeviceCallReported<&CoravelOps::CreateTexture>(5u, 16, 32, 16, 1, uint32_t(CoravelTexelSprite),
                                                        static_cast<const void*>(sprite),
                                                        &GLemuState.SpriteTexture);
    GLemuSetState(CoravelStateSpriteReady, 1);
    if (GLemuState.Options.QarnDiskCache) GLemuMakeCacheDirectory();
    t.Ring = {};
    t.Newest = t.Oldest = nullptr;
    t.Sampled = GLemuSampledNone;
}

void GLemuFreeAllTextures() {
    GLemuTextureGlobals& t = T();
    // Takes records off the ring and frees the sampling copies first, so each record holds at most
    // its own source and the ring's textures can be freed separately below.
    GLemuEvictEveryTexture();
    for (uint32_t h = 0; h < GLemuTextureHandles; ++h)
        if (t.Records[h].State != GLemuTexEmpty && t.Records[h].Source != 0) GLemuReleaseTexture(h);
    if (t.Ring.Count > 0) {
        for (int32_t i = 0; i < t.Ring.Count; ++i) GLemuDeviceCall<&CoravelOps::FreeTexture>(t.Ring.Textures[i]);
        t.Ring.Count = 0;
    }
    if (GLemuState.SpriteTexture) GLemuDeviceCall<&CoravelOps::FreeTexture>(GLemuState.SpriteTexture);
    GLemuState.SpriteTexture = 0;
    if (t.Palette) {
        GLemuDeviceCall<&CoravelOps::FreePalette>(t.Palette);
        std::memset(t.SharedPalette, 0, sizeof t.SharedPalette);
        std::memset(t.PaletteWords, 0, sizeof t.PaletteWords);
        t.Palette = 0;
    }
}

void GLemuRetireTextures() {
    GLemuUpdateRing& ring = T().Ring;
    if (ring.Count < 1) return;
    const uint32_t count = static_cast<uint32_t>(ring.Count);
    // With more updates than slots the slots were reused, so each is visited once at most. For 8
    // slots, first slot 6 and 3 uses, the loop visits 6, 7 and 0.
    const uint32_t used = ring.UsesThisFrame < count ? ring.UsesThisFrame : count;
    for (uint32_t i = 0; i < used; ++i) {
        const uint32_t handle = ring.Serves[(ring.FirstSlotOfFrame + i) % count];
        // A record served by several slots is put back on the first visit; later visits find its
        // state changed and do nothing.
        if (handle < GLemuTextureHandles) GLemuLeaveRing(&T().Records[handle]);
    }
    ring.UsesThisFrame = 0;
    ring.FirstSlotOfFrame = ring.NextSlot;
}
