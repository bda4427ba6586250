// Process-wide words of the frame and the thread's current context.
#pragma once

#include "include/gl_context.h"
#include "platform/win32/win32.h"

enum : uint32_t {
    ModeWordUnbuilt = 0xFFFFFFFFu,
    ModeWordInitial = 0xE0000121u,
    ModeWordLocalTextures = 0x4u,
    ModeWordWaitFifo = 0x4000u,
    ModeWordGLemu = 0x10000000u,
    ModeWordAgp2x = 0x20000000u,
    ModeWordShadowStatus = 0x80000000u,
};

extern uint32_t ModeWord;
extern DWORD CurrentContextSlot;
extern DWORD CurrentContextTebOffset;
extern DWORD ThreadBlockSlot;
extern GLContext* DefaultContext;
extern HANDLE WglMutex;
extern int32_t ErrorLogSetting;

// One window-hook handle per thread; nothing here installs one.
struct ThreadBlock {
    HHOOK Hook;
};

uint32_t ReadModeWord();

inline bool GLemuMode() { return (ModeWord & ModeWordGLemu) != 0 && ModeWord != ModeWordUnbuilt; }

// The thread's current context, read straight from the thread information
// block; null on a thread that has no thread state yet.
inline GLContext* CurrentContext() { return static_cast<GLContext*>(ReadTebWord(CurrentContextTebOffset)); }

inline void SetCurrentContext(GLContext* gc) { WriteTebWord(CurrentContextTebOffset, gc); }

GLContext* GetCurrentContextEnsured();
BOOL InitThreadState();

void LockWglMutex();
void UnlockWglMutex();

// Holds WglMutex for a scope; the mutex is recursive, so nesting is fine.
struct WglLock {
    WglLock() { LockWglMutex(); }
    ~WglLock() { UnlockWglMutex(); }
    WglLock(const WglLock&) = delete;
    WglLock& operator=(const WglLock&) = delete;
};
int32_t ReadErrorLogSetting();
