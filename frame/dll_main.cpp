/*
 * Builds and tears down the driver's process and thread state as Windows reports attaches and
 * detaches. A process attach makes the mutex, two thread-local slots and the default context, then
 * sets up its own thread; later threads get the same default context and a block of their own.
 * ProcessAttached gates the other paths, and detaching undoes the thread's part before the slots
 * and mutex go.
 */
#include "context/dispatch.h"
#include "frame/context_records.h"
#include "frame/context_services.h"
#include "frame/thread_state.h"
#include "frame/wgl_records.h"
#include "include/device_hooks.h"
#include "include/icd_interface.h"

uint32_t ModeWord = ModeWordUnbuilt;
DWORD CurrentContextSlot = TLS_OUT_OF_INDEXES;
// Until attach, the current context is read from a word of the thread block
// that is always zero.
DWORD CurrentContextTebOffset = 0;
DWORD ThreadBlockSlot = TLS_OUT_OF_INDEXES;
// ReleaseProcessState leaves this in place, so a repeated process attach reuses it.
GLContext* DefaultContext = nullptr;
HANDLE WglMutex = nullptr;
int32_t ErrorLogSetting = 0;
// Head of the record list. Its handle stays 0 while NextContextHandle starts at 1, so looking up
// handle 0 finds this record.
WglContextRecord DefaultContextRecord = {};

namespace {

// Set by a completed process attach; a detach without one has nothing to undo.
bool ProcessAttached = false;

ThreadBlock* CurrentThreadBlock() { return static_cast<ThreadBlock*>(TlsGetValue(ThreadBlockSlot)); }

// Thread set-up: the default context with the null table, and a thread block.
BOOL SetUpThread() {
    // Replaces whatever context the slot held without releasing it, so the late callers first
    // check that the thread has none. An existing thread block is kept, with its hook.
    TlsSetValue(CurrentContextSlot, DefaultContext);
    InstallNullDispatch();
    if (CurrentThreadBlock()) return TRUE;
    void* block = GlobalAlloc(GPTR, sizeof(ThreadBlock));
    if (!block) return FALSE;
    TlsSetValue(ThreadBlockSlot, block);
    return TRUE;
}

// Drops the thread's slots; FALSE when its window hook cannot be removed.
BOOL ClearThreadSlots() {
    ThreadBlock* block = CurrentThreadBlock();
    if (TlsGetValue(CurrentContextSlot)) {
        // Unhooking comes before either slot is cleared, so a refusal leaves the thread's state
        // whole.
        if (block && block->Hook && !UnhookWindowsHookEx(block->Hook)) return FALSE;
        TlsSetValue(CurrentContextSlot, nullptr);
    }
    TlsSetValue(ThreadBlockSlot, nullptr);
    // Nothing else refers to the block; keeping it would lose it.
    if (block) GlobalFree(block);
    return TRUE;
}

void ReleaseProcessState() {
    // Also cleans up a half-built attach: TlsFree merely fails on an index that was not allocated.
    // ClearThreadSlots has to run earlier, as it still reads both slots.
    TlsFree(CurrentContextSlot);
    TlsFree(ThreadBlockSlot);
    CurrentContextSlot = ThreadBlockSlot = TLS_OUT_OF_INDEXES;
    CurrentContextTebOffset = 0;
    if (WglMutex) CloseHandle(WglMutex);
    WglMutex = nullptr;
}

BOOL ProcessAttach() {
    WglMutex = CreateMutexA(nullptr, FALSE, nullptr);
    ErrorLogSetting = ReadErrorLogSetting();
    CurrentContextSlot = TlsAlloc();
    ThreadBlockSlot = TlsAlloc();
    if (!WglMutex || CurrentContextSlot == TLS_OUT_OF_INDEXES || ThreadBlockSlot == TLS_OUT_OF_INDEXES) {
        ReleaseProcessState();
        return FALSE;
    }
    // Slots are four bytes each, so slot 5 lies 20 bytes past TlsSlots.
    CurrentContextTebOffset = offsetof(ThreadInformationBlock, TlsSlots) + 4 * CurrentContextSlot;

    LockWglMutex();
    if (!DefaultContext) {
        static const PixelModeRecord noVisual = {};
        DefaultContext = CurrentDeviceHooks->CreateContext(&ContextServicesTable, &noVisual);
        if (DefaultContext) {
            // Unlike CreateContextForRecord, this creation does not put a record in the table
            // first, so context and record are tied together here.
            DefaultContext->Services.WglRecord = &DefaultContextRecord;
            DefaultContextRecord.Context = DefaultContext;
        }
    }
    UnlockWglMutex();
    if (!DefaultContext) {
        ReleaseProcessState();
        return FALSE;
    }

    if (!SetUpThread()) {
        ClearThreadSlots();
        ReleaseProcessState();
        return FALSE;
    }
    if (CurrentDeviceHooks->ProcessAttach && !CurrentDeviceHooks->ProcessAttach(GetCurrentThreadId())) {
        ClearThreadSlots();
        ReleaseProcessState();
        return FALSE;
    }
    ProcessAttached = true;
    return TRUE;
}

BOOL ProcessDetach() {
    if (!ProcessAttached) return TRUE;
    // The device hook goes first and may refuse; everything is then still in place and
    // ProcessAttached stays true.
    if (CurrentDeviceHooks->ProcessDetach && !CurrentDeviceHooks->ProcessDetach(GetCurrentThreadId())) return FALSE;
    if (!ClearThreadSlots()) return FALSE;
    ReleaseProcessState();
    ProcessAttached = false;
    return TRUE;
}

BOOL ThreadAttach() {
    if (!ProcessAttached) return TRUE;
    if (!SetUpThread()) return FALSE;
    if (CurrentDeviceHooks->ThreadAttach && !CurrentDeviceHooks->ThreadAttach(GetCurrentThreadId())) {
        ClearThreadSlots();
        return FALSE;
    }
    if (CurrentDeviceHooks->InvalidatePixelFormats) CurrentDeviceHooks->InvalidatePixelFormats();
    return TRUE;
}

BOOL ThreadDetach() {
    if (!ProcessAttached) return TRUE;
    if (CurrentDeviceHooks->ThreadDetach && !CurrentDeviceHooks->ThreadDetach(GetCurrentThreadId())) return FALSE;
    // Must precede ClearThreadSlots, since it finds the context through the thread's slot. A
    // record left marked as current would be refused to other threads by DrvSetContext and
    // DrvDeleteContext.
    ReleaseEndingThreadContext();
    return ClearThreadSlots();
}

}  // namespace

BOOL InitThreadState() {
    if (!ProcessAttached) return FALSE;
    return SetUpThread();
}

// Covers threads already running when the library was loaded, for which Windows sends no thread
// attach.
GLContext* GetCurrentContextEnsured() {
    if (GLContext* gc = CurrentContext()) return gc;
    if (ProcessAttached) SetUpThread();
    return DefaultContext;
}

// A Win32 mutex may be taken again by the thread that owns it, which lets DrvSetContext call
// FindContextRecord while holding it. Each lock needs its own unlock.
void LockWglMutex() { WaitForSingleObject(WglMutex, INFINITE); }
void UnlockWglMutex() { ReleaseMutex(WglMutex); }

DRV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH && ModeWord == ModeWordUnbuilt) ModeWord = ReadModeWord();
    // In this mode no mutex, slot or default context is made, so exports such as DrvSetContext
    // branch on GLemuMode before they use them.
    if (GLemuMode()) return TRUE;
    switch (reason) {
    case DLL_PROCESS_ATTACH: return ProcessAttach();
    case DLL_PROCESS_DETACH: return ProcessDetach();
    case DLL_THREAD_ATTACH: return ThreadAttach();
    case DLL_THREAD_DETACH: return ThreadDetach();
    default: return TRUE;
    }
}
