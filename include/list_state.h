// The display-list block of a context. The list objects, op records, arena
// and name table it points to belong to the display-list code.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;
struct CompileArena;
struct DisplayList;
struct ListOp;
struct ListSharedBlock;
struct NameTable;
struct PrimitiveRecord;

// The list under construction.
struct ListBuild {
    uint32_t ListContentFlags;
    ListOp* FirstOp;
    ListOp* LastOp;
    PrimitiveRecord* FirstPrimitive;
    PrimitiveRecord* CurrentPrimitive;
};

// Runs one op from its payload and returns the address just past it.
typedef const uint8_t* (*ListExecutor)(const uint8_t* payload);

typedef void (*ListSharedHook)(GLContext* gc, ListSharedBlock* block);
typedef void (*ListBuildHook)(GLContext* gc, ListBuild* build);
typedef DisplayList* (*ListMakeExecutableProc)(GLContext* gc, ListBuild* build);

struct ListState {
    ListSharedBlock* SharedBlock;
    NameTable* ListNames;  // kind 0, shared between contexts that share lists
    ListSharedHook ListSharedCreateHook;
    ListSharedHook ListSharedFreeHook;
    ListBuildHook ListOptimizeHook;
    ListMakeExecutableProc ListMakeExecutableHook;
    void (*ListOpAppendedHook)(GLContext* gc, ListOp* op);
    void (*ListBeginHook)(GLContext* gc);
    const ListExecutor* ExecTable;       // opcodes 0..209
    const ListExecutor* ExecTable1000;   // opcodes 1000..1015; null: no arena
    const ListExecutor* ExecTable10000;  // opcodes from 10000; null
    int32_t ListNesting;                 // lists being run by glCallList/glCallLists
    uint32_t ListMode;                   // GL_COMPILE 0x1300 or GL_COMPILE_AND_EXECUTE 0x1301
    uint32_t ListCompiling;              // name of the list being compiled, 0 when none
    struct ListBuild ListBuild;
    DisplayList* ListExecuting;
    CompileArena* ListArena;
    void* (*ListAllocProc)(GLContext* gc, size_t size);
    void* (*ListReallocProc)(GLContext* gc, void* block, size_t size);
    void (*ListFreeProc)(GLContext* gc, void* block);
};
