#include "geometry/power_tables.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int32_t CacheKeeps = 32;

// First place whose exponent is not below e.
int32_t SearchCache(const SpecularTableCache* cache, float e, bool* found) {
    int32_t lo = 0, hi = cache->Count;
    *found = false;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        const float entry = cache->Entries[mid].Exponent;
        if (entry == e) {
            *found = true;
            return mid;
        }
        if (entry < e) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Drops the lowest exponent held by the cache alone; nothing when every
// table is in use.
void EvictOne(GLContext* gc, SpecularTableCache* cache) {
    for (int32_t i = 0; i < cache->Count; ++i) {
        SpecularTable* t = cache->Entries[i].Table;
        if (t->RefCount != 1) continue;
        t->RefCount = 0;
        std::memmove(&cache->Entries[i], &cache->Entries[i + 1],
                     sizeof(SpecularCacheEntry) * static_cast<size_t>(cache->Count - i - 1));
        --cache->Count;
        gc->Services.Free(gc, t);
        return;
    }
}

void FillTable(SpecularTable* t, float e) {
    // x0 is where x^e falls to 0.0007: below it the term is too small to show.
    const double x0 = e == 0.0f ? 0.0 : std::pow(0.0007, 1.0 / static_cast<double>(e));
    const double k = 255.0 / (1.0 - x0);
    const double step = 1.0 / k;
    long double x = x0;
    for (int i = 0; i < 256; ++i) {
        t->Values[i] = static_cast<float>(std::pow(x, static_cast<long double>(e)));
        x += step;
    }
    t->Threshold = static_cast<float>(x0);
    t->Scale = static_cast<float>(k);
    t->Exponent = e;
    t->RefCount = 2;  // the cache and the caller
}

}  // namespace

SpecularTable* GetSpecularTable(GLContext* gc, float exponent) {
    // No cache (its allocation failed) or no room: no table, and the
    // callers drop the terms it would give.
    SpecularTableCache* cache = gc->LightingDerived.SpecularTables;
    if (!cache) return nullptr;
    bool found;
    int32_t at = SearchCache(cache, exponent, &found);
    if (found) {
        SpecularTable* t = cache->Entries[at].Table;
        ++t->RefCount;
        return t;
    }
    if (cache->Count >= CacheKeeps) {
        EvictOne(gc, cache);
        at = SearchCache(cache, exponent, &found);
    }
    if (cache->Count + 1 > cache->Capacity) {
        const int32_t capacity = cache->Capacity + 6;
        auto* grown = static_cast<SpecularTableCache*>(gc->Services.Realloc(
            gc, cache, sizeof(SpecularTableCache) + sizeof(SpecularCacheEntry) * static_cast<size_t>(capacity)));
        if (!grown) return nullptr;
        cache = grown;
        cache->Capacity = capacity;
        gc->LightingDerived.SpecularTables = cache;
    }
    SpecularTable* t = static_cast<SpecularTable*>(gc->Services.Calloc(gc, 1, sizeof(SpecularTable)));
    if (!t) return nullptr;
    std::memmove(&cache->Entries[at + 1], &cache->Entries[at],
                 sizeof(SpecularCacheEntry) * static_cast<size_t>(cache->Count - at));
    ++cache->Count;
    FillTable(t, exponent);
    cache->Entries[at] = {exponent, t};
    return t;
}
