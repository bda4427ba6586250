// The code generator's areas of a context: the node pool, the constant pools
// and scratch, and the cache of generated vertex procedures.
#pragma once

#include <cstdint>

// Five words; the first is the kind, the meaning of the others depends on it.
struct IRNode {
    uint32_t Kind;
    uint32_t Words[4];
};
static_assert(sizeof(IRNode) == 20, "nodes are five words");

enum : uint32_t {
    NodePoolSize = 8000,
    VertexProcCacheSize = 40,
    VertexProcCodeBytes = 3072,
    CodegenScratchBytes = 2048,
};

// A block of constants that generated code addresses absolutely.
struct ConstantPool {
    void* Block;     // current block, aligned to 32 bytes
    void* RawBlock;  // first block as allocated
    int32_t Count;
    int32_t Capacity;
};

struct FloatConstBlock;

// Memory for generated code, never writable and executable at once: one
// memory file mapped twice, a read-write view that the generators write and
// a read-execute view at another address that callers run.
struct CodeMemory {
    uint8_t* Writable;          // read-write, not executable
    const uint8_t* Executable;  // read-execute, not writable
    uint32_t Bytes;
};

struct CodegenState {
    IRNode* NodePoolNext;
    ConstantPool FloatConstPool;
    ConstantPool DoubleConstPool;
    uint32_t* CodegenScratch;  // CodegenScratchBytes of locals of generated code
    // Blocks of the float pool after the first, newest first.
    FloatConstBlock* FloatConstMoreBlocks;
    // The bound of the output of the generation in progress; nothing is
    // written at or past it.
    uint8_t* OutputEnd;
    // Set when the generation in progress ran out of nodes, room, or met an
    // instruction it cannot encode; its output must not be used.
    uint32_t GenerationFailed;
    // The vertex procedure cache's code slots.
    CodeMemory VertexProcCode;
    // Draws the cache's victims; null for the run-time library's rand.
    int (*VictimRandom)();
};

// The state a generated vertex procedure was built for, compared bytewise:
// every value its code embeds.
enum : uint32_t { VertexProcKeyWords = 34 };
struct VertexProcKey {
    uint32_t Words[VertexProcKeyWords];
};

struct VertexProcCacheEntry {
    uint32_t keyLength;  // 0 for an entry never used
    VertexProcKey key;
    const uint8_t* code;  // VertexProcCodeBytes of this entry's own, executable
    uint8_t* writable;    // the same bytes, writable
    uint32_t pins;        // saved by flushes in progress: never a victim
};
