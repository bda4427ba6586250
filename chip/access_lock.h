// The chip's cross-process access bit and the held-buffer mask, as the
// presents use them.
#pragma once

#include "include/gl_context.h"

// Takes the access bit of the lock word the display driver shares with every
// process; false when it stayed taken past AccessLockWaitLimit tries.
bool AcquireAccessLock(GLContext* gc);
void ReleaseAccessLock(GLContext* gc);
// Forgets which buffers have their surfaces locked, since a swap may move them.
void ClearHeldAccessMask(GLContext* gc);

enum : int32_t { AccessLockWaitLimit = 2000 };  // one-millisecond sleeps
