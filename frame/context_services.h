// Memory wrappers and the service table handed to context creation.
#pragma once

#include "include/context_services.h"

void* DrvAlloc(size_t size);
void* DrvCalloc(size_t count, size_t size);
void* DrvRealloc(void* block, size_t size);
void DrvFree(void* block);

extern ContextServices ContextServicesTable;
