// The global heap: GlobalAlloc, GlobalSize, GlobalFree.
//
// Where this differs from Windows 9x:
// - Every block is fixed: GMEM_MOVEABLE and the other flags except
//   GMEM_ZEROINIT are ignored, so the HGLOBAL is always the block's address.
// - Blocks come from the C heap, 16-byte aligned, exactly the requested size
//   (Windows may round up; here GlobalSize gives back the requested size).
//   The sizes are kept in a table of live blocks rather than in a header in
//   front of the block, so a pointer that is not a live block is recognised
//   without reading the memory around it, and the address sanitizer sees the
//   block's true bounds.
// - A zero-byte request gives a valid, distinct block of length 0 (GlobalSize
//   answers 0), not the discarded moveable handle Windows gives.
// - GlobalFree(NULL) does nothing and returns NULL; freeing a pointer that is
//   not a live block returns it (failure) and frees nothing.
// - GlobalSize of a pointer that is not a live block answers 0.

#include "platform/control.h"
#include "platform/win32/win32.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

constexpr size_t kBlockAlignment = 16;

struct GlobalHeap {
    std::mutex lock;
    std::unordered_map<void*, size_t> blocks;
    int failCountdown = 0;  // the allocation that brings it to 0 fails
    uint64_t allocations = 0;
};

GlobalHeap& Heap() {
    static GlobalHeap* heap = new GlobalHeap;
    return *heap;
}

}  // namespace

PLATFORM_API HGLOBAL WINAPI GlobalAlloc(UINT flags, size_t bytes) {
    GlobalHeap& heap = Heap();
    {
        std::lock_guard<std::mutex> guard(heap.lock);
        if (heap.failCountdown > 0 && --heap.failCountdown == 0) return nullptr;
    }
    void* block = nullptr;
    if (posix_memalign(&block, kBlockAlignment, bytes) != 0) return nullptr;
    if (!block && posix_memalign(&block, kBlockAlignment, 1) != 0) return nullptr;  // some heaps answer 0 with NULL
    if (!block) return nullptr;
    if (flags & GMEM_ZEROINIT) std::memset(block, 0, bytes);
    std::lock_guard<std::mutex> guard(heap.lock);
    heap.blocks.emplace(block, bytes);
    ++heap.allocations;
    return block;
}

PLATFORM_API size_t WINAPI GlobalSize(HGLOBAL block) {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    auto it = heap.blocks.find(block);
    return it == heap.blocks.end() ? 0 : it->second;
}

PLATFORM_API HGLOBAL WINAPI GlobalFree(HGLOBAL block) {
    if (!block) return nullptr;
    GlobalHeap& heap = Heap();
    {
        std::lock_guard<std::mutex> guard(heap.lock);
        if (heap.blocks.erase(block) == 0) return block;
    }
    std::free(block);
    return nullptr;
}

namespace platform {

void FailGlobalAllocAfter(int nth) {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    heap.failCountdown = nth > 0 ? nth : 0;
}

int LiveGlobalBlocks() {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    return static_cast<int>(heap.blocks.size());
}

uint64_t GlobalAllocCount() {
    GlobalHeap& heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    return heap.allocations;
}

}  // namespace platform
