// The geometry parts of a context's creation, defaults and teardown.
#pragma once

#include "include/gl_context.h"

// Declares the setup and teardown steps for a context's clip planes, transforms, evaluators,
// specular cache and vertex arrays, each working on the context it is given.
bool AllocClipPlanes(GLContext* gc);
void InitTransformState(GLContext* gc);
void InitEvaluatorState(GLContext* gc);
void FreeEvaluatorState(GLContext* gc);
void CreateSpecularCache(GLContext* gc);
void FreeSpecularCache(GLContext* gc);
void ReleaseSpecularTable(GLContext* gc, SpecularTable* table);
void InitVertexArrayProcs(GLContext* gc);
void EnableVertexBatch(GLContext* gc);
void FreeVertexBatch(GLContext* gc);
void FreeArrayBatchBuffer(GLContext* gc);
