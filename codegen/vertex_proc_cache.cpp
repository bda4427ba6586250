// Lookups try the entry of the last lookup, then every entry; a miss takes a
// random victim among the entries no caller can still reach.
#include "codegen/vertex_proc_cache.h"

#include <cstdlib>
#include <cstring>

#include "codegen/code_memory.h"
#include "codegen/vertex_proc_emitters.h"
#include "geometry/array_batch.h"
#include "include/gl_enums.h"

namespace {

// Draws before the victim rule stops drawing and looks for a free slot in
// order; only a cache nearly all in use gets there.
constexpr int VictimDraws = 64;

const uint8_t* EntryOf(GeneratedVertexProc proc) { return reinterpret_cast<const uint8_t*>(proc); }

// The entry whose code proc is; null for a procedure outside the cache.
VertexProcCacheEntry* EntryRunning(GLContext* gc, GeneratedVertexProc proc) {
    const CodeMemory& memory = gc->CodegenState.VertexProcCode;
    const uintptr_t p = reinterpret_cast<uintptr_t>(EntryOf(proc));
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory.Executable);
    // A null procedure ends here too, since address 0 lies below a non-zero start.
    if (!start || p < start) return nullptr;
    // Slots lie back to back, so the division gives the slot index, whichever byte of the slot p
    // points at.
    const uintptr_t slot = (p - start) / VertexProcCodeBytes;
    if (slot >= VertexProcCacheSize) return nullptr;
    VertexProcCacheEntry& e = gc->VertexProcCache[slot];
    // Only the exact start of a slot counts as its procedure; an address further inside gives
    // null.
    return reinterpret_cast<uintptr_t>(e.code) == p ? &e : nullptr;
}

// Installed in a slot a caller jumps through, or saved by a flush.
bool InUse(const GLContext* gc, const VertexProcCacheEntry& e) {
    if (e.pins) return true;
    for (GeneratedVertexProc p : gc->Batch.BatchXformProcs)
        if (EntryOf(p) == e.code) return true;
    return EntryOf(gc->ClientArrays.ArrayXformProc) == e.code;
}

// Tries random slots first, then scans in slot order, so a slot that is not in use is found
// whenever there is one. Null means that every slot is pinned or installed.
VertexProcCacheEntry* DrawVictim(GLContext* gc) {
    int (*draw)() = gc->CodegenState.VictimRandom ? gc->CodegenState.VictimRandom : rand;
    for (int i = 0; i < VictimDraws; ++i) {
        const int r = draw();
        // The cast keeps the index in range for a negative draw: -1 becomes 4294967295, which
        // modulo 40 slots gives 15.
        VertexProcCacheEntry& e = gc->VertexProcCache[static_cast<uint32_t>(r) % VertexProcCacheSize];
        if (!InUse(gc, e)) return &e;
    }
    for (VertexProcCacheEntry& e : gc->VertexProcCache)
        if (!InUse(gc, e)) return &e;
    return nullptr;
}

// Bit i is set when array i has both a pointer and a fetch procedure; arrays 0 and 2 alone give 5.
uint32_t ArrayPointerBits(const ClientArrayState& a) {
    uint32_t bits = 0;
    for (uint32_t i = 0; i < ClientArrayCount; ++i)
        if (a.Arrays[i].Pointer && a.Arrays[i].FetchProc) bits |= 1u << i;
    return bits;
}

}  // namespace

// LookupVertexProc compares keys as raw bytes, so a state the generator specialises on needs a
// word here. Without one, code made for a different value of that state would be taken as a hit.
uint32_t BuildVertexProcKey(VertexProcKey* key, GLContext* gc, uint32_t flags, int32_t size) {
    const ClientArrayState& a = gc->ClientArrays;
    const AttribState& s = gc->Attrib;
    const MatrixStackEntry* top = gc->MatrixStacks.ModelviewTop;
    const LightingDerived& lit = gc->LightingDerived;
    const bool index = gc->Visual.RgbaMode == 0;
    // Words that are not assigned below must still be equal in equal keys, because the whole
    // structure is compared.
    std::memset(key, 0, sizeof *key);
    uint32_t* w = key->Words;
    w[0] = flags;
    w[1] = a.ArrayFlags;
    w[2] = static_cast<uint32_t>(a.Arrays[ClientArrayVertex].Stride);
    // Words 3, 12 and 13 hold addresses, not contents: another top entry gives another key even
    // when the two matrices are equal.
    w[3] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(top));
    w[4] = top ? static_cast<uint32_t>(top->Combined.Kind) : 0;
    w[5] = static_cast<uint32_t>(size);
    w[6] = gc->Needs.NeedsFront | gc->Needs.NeedsUnlit;
    w[7] = s.Enable.LightEnableFlags;
    w[8] = s.Enable.ClipPlaneEnableFlags;
    w[9] = index ? 1 : 0;
    w[10] = gc->Span.RasterModeFlags;
    w[11] = s.Enable.EnableFlags;
    w[12] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lit.EnabledLights));
    w[13] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(
        lit.FrontMaterialDerived.SpecularTableRef ? lit.FrontMaterialDerived.SpecularTableRef->Values : nullptr));
    // Only the question whether both faces are filled enters the key, so line and point modes
    // share the value 1.
    w[14] = s.Polygon.PolygonModeFront == GL_FILL && s.Polygon.PolygonModeBack == GL_FILL ? 0 : 1;
    w[15] = a.ClientStateEnables;
    w[16] = a.ArrayFormats;
    w[17] = static_cast<uint32_t>(a.Arrays[ClientArrayVertex].Stride);
    w[18] = static_cast<uint32_t>(a.Arrays[ClientArrayNormal].Stride);
    w[19] = static_cast<uint32_t>(a.Arrays[index ? ClientArrayIndex : ClientArrayColor].Stride);
    w[20] = static_cast<uint32_t>(a.Arrays[ClientArrayTexCoord].Stride);
    // What the text's key leaves out and the code still embeds.
    w[21] = static_cast<uint32_t>(a.Arrays[ClientArrayColor].Stride);
    w[22] = static_cast<uint32_t>(a.Arrays[ClientArrayIndex].Stride);
    w[23] = a.ArrayNeeds[1];
    w[24] = a.ArrayVertexSizeCode;
    w[25] = ArrayPointerBits(a);
    w[26] = top ? static_cast<uint32_t>(top->Inverse.Kind) : 0;
    w[27] = s.Enable.TexEnableFlags;
    for (uint32_t i = 0; i < 4; ++i) w[28 + i] = s.Texture.TexGen[i].Mode;
    w[32] = gc->TextureBindings.Texturing;
    // Whatever the compiled lighting decides on, lights' kinds included.
    w[33] = FastLightingMask(gc);
    return sizeof *key;
}

VertexProcCacheEntry* LookupVertexProc(int32_t* hit, GLContext* gc, uint32_t flags, int32_t size,
                                       VertexProcKeyBuilder build) {
    *hit = 0;
    VertexProcKey key;
    const uint32_t length = build(&key, gc, flags, size);
    // Length 0 is refused because it marks an entry that holds no usable code.
    if (length == 0 || length > sizeof key) return nullptr;
    auto matches = [&](const VertexProcCacheEntry* e) {
        return e && e->code && e->keyLength == length && std::memcmp(&e->key, &key, length) == 0;
    };
    if (matches(gc->VertexProcCacheMru)) {
        *hit = 1;
        return gc->VertexProcCacheMru;
    }
    for (VertexProcCacheEntry& e : gc->VertexProcCache) {
        if (matches(&e)) {
            gc->VertexProcCacheMru = &e;
            *hit = 1;
            return &e;
        }
    }
    // A miss needs a slot to write into. If the code memory could not be allocated, the entries
    // have null code and matches has refused them all.
    if (!gc->CodegenState.VertexProcCode.Writable) return nullptr;
    VertexProcCacheEntry* victim = DrawVictim(gc);
    if (!victim) return nullptr;
    // The key is stored before the code exists, so a second lookup of the same state would already
    // count as a hit. The caller must write the code first, or call DiscardVertexProc when
    // generation fails.
    victim->keyLength = length;
    std::memcpy(&victim->key, &key, length);
    gc->VertexProcCacheMru = victim;
    return victim;
}

void DiscardVertexProc(VertexProcCacheEntry* entry) {
    // No lookup has length 0, so the entry cannot match again until it is chosen as a victim and
    // given a new key. Its slot addresses stay valid.
    if (entry) entry->keyLength = 0;
}

void PinVertexProc(GLContext* gc, GeneratedVertexProc proc) {
    // A pinned entry is in use for DrawVictim, so its code is not overwritten while the count is
    // above zero.
    if (VertexProcCacheEntry* e = EntryRunning(gc, proc)) ++e->pins;
}

void UnpinVertexProc(GLContext* gc, GeneratedVertexProc proc) {
    // The count stops at zero, so a surplus unpin cannot wrap it round and lock the slot for good.
    if (VertexProcCacheEntry* e = EntryRunning(gc, proc); e && e->pins) --e->pins;
}

bool AllocVertexProcCache(GLContext* gc) {
    CodeMemory& memory = gc->CodegenState.VertexProcCode;
    // Clearing comes before the allocation, so a failure leaves entries with null code that cannot
    // match.
    for (VertexProcCacheEntry& entry : gc->VertexProcCache) entry = {};
    gc->VertexProcCacheMru = &gc->VertexProcCache[0];
    if (!AllocCodeMemory(&memory, VertexProcCacheSize * VertexProcCodeBytes)) return false;
    for (uint32_t i = 0; i < VertexProcCacheSize; ++i) {
        // Both addresses of a slot use the same offset, i times the slot size; EntryRunning relies
        // on this when it divides an executable address back to an index.
        gc->VertexProcCache[i].writable = memory.Writable + i * VertexProcCodeBytes;
        gc->VertexProcCache[i].code = memory.Executable + i * VertexProcCodeBytes;
    }
    return true;
}

void FreeVertexProcCache(GLContext* gc) {
    FreeCodeMemory(&gc->CodegenState.VertexProcCode);
    // The entries point into the released memory, so their addresses, keys and pins are dropped
    // with it.
    for (VertexProcCacheEntry& entry : gc->VertexProcCache) entry = {};
    gc->VertexProcCacheMru = &gc->VertexProcCache[0];
}
