// Op records, the compile arena they are carved from, and recording them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dlist/list_opcodes.h"
#include "include/gl_context.h"

// One recorded call; its payload follows the header, 8-byte aligned.
struct alignas(8) ListOp {
    ListOp* next;
    void (*freeProc)(GLContext* gc, void* payload);
    uint32_t payloadSize;  // a multiple of 4
    uint16_t opcode;
    uint8_t align8;  // the payload holds doubles
};

inline uint8_t* OpPayload(ListOp* op) { return reinterpret_cast<uint8_t*>(op + 1); }

struct ArenaBlock {
    uint32_t capacity;
    uint32_t used;
    uint8_t* data;
    ArenaBlock* next;
};

struct CompileArena {
    GLContext* services;
    ArenaBlock* first;
    ArenaBlock* current;
};

enum : uint32_t {
    ArenaBlockBytes = 0x40000,
    // Larger single requests are refused rather than wrapped.
    ArenaMaxRequest = 0x80000000u,
};

CompileArena* CreateArena(GLContext* gc);
void DestroyArena(CompileArena* arena);
void* ArenaAlloc(CompileArena* arena, uint32_t bytes);
void ResetArena(CompileArena* arena);

// A zeroed header with payloadSize set, or null after GL_OUT_OF_MEMORY. The
// size is taken in 64 bits so a payload computed from counts cannot wrap.
ListOp* AllocListOp(GLContext* gc, uint64_t payloadSize);
// Runs the op now in compile-and-execute mode, then links it at the tail.
void AppendListOp(GLContext* gc, ListOp* op, ListExecutor executor);
// Records an op with an empty payload.
void RecordEmptyOp(GLContext* gc, uint16_t opcode, ListExecutor executor);

void RecordInvalidValue(GLContext* gc);
void RecordInvalidEnum(GLContext* gc);
// Records the op of a GL error; any other code records nothing.
void RecordError(GLContext* gc, GLenum code);

// The executor tables the flattening reads.
extern const std::array<ListExecutor, ListCallOpcodes> DispatchExecTable;
extern const std::array<ListExecutor, ListCallOpcodes> DirectExecTable;
extern const std::array<ListExecutor, ListHighOpcodes> DispatchExecTable1000;
extern const std::array<ListExecutor, ListHighOpcodes> DirectExecTable1000;

// Executors of their own, also used outside the tables.
const uint8_t* ExecNothing(const uint8_t* payload);
const uint8_t* ExecCallList(const uint8_t* payload);
const uint8_t* ExecCallLists(const uint8_t* payload);

// The list call shared by glCallList and its executor, and the body shared
// by glCallLists and its executor.
void CallOneList(GLContext* gc, uint32_t name);
void CallListsBatch(GLContext* gc, GLsizei n, GLenum type, const void* names);
