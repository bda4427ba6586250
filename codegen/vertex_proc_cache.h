// The context's cache of generated vertex procedures: 40 code slots in
// executable memory, each with the state key it was generated for.
#pragma once

#include "include/gl_context.h"

typedef uint32_t (*VertexProcKeyBuilder)(VertexProcKey* key, GLContext* gc, uint32_t flags, int32_t size);

// Every value the generated code was specialised on; returns the length.
uint32_t BuildVertexProcKey(VertexProcKey* key, GLContext* gc, uint32_t flags, int32_t size);

// The entry for the key of (flags, size): a hit (*hit 1) holds finished
// code; a miss (*hit 0) is a victim whose code the caller must write before
// anything runs it, or null when every slot is in use or the cache has no
// code memory.
VertexProcCacheEntry* LookupVertexProc(int32_t* hit, GLContext* gc, uint32_t flags, int32_t size,
                                       VertexProcKeyBuilder build);
// Forgets an entry whose code could not be generated.
void DiscardVertexProc(VertexProcCacheEntry* entry);

// A procedure that must survive while the state changes under it (saved by
// a flush in progress) is pinned; pins nest. Procedures outside the cache
// are ignored.
void PinVertexProc(GLContext* gc, GeneratedVertexProc proc);
void UnpinVertexProc(GLContext* gc, GeneratedVertexProc proc);

// The slots in executable memory, at context creation, and their release.
bool AllocVertexProcCache(GLContext* gc);
void FreeVertexProcCache(GLContext* gc);
