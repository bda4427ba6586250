// Kernel stand-ins: the handle table, threads, thread information blocks and
// thread-local storage, mutexes, Sleep and UnhookWindowsHookEx.
//
// Where this differs from Windows 9x:
// - Thread ids come from a counter: unique for the life of the process and
//   never reused (Windows reuses the ids of ended threads).
// - A thread's information block holds nothing but the TLS slots; the rest is
//   zero. It is made on the thread's first use and freed when the thread ends;
//   the main thread's block lives until the process exits.
// - TlsGetValue/TlsSetValue check only that the index is below 64, as
//   Windows 9x does: an index that is not allocated still reads its slot.
//   SetLastError is not modelled.
// - CreateThread ignores the security attributes, the stack size (the thread
//   gets the default stack) and the creation flags (no CREATE_SUSPENDED).
//   The handle is signalled after the thread detach notifications, just
//   before the thread itself ends.
// - Mutexes are process-local and unnamed: CreateMutexA with a name fails
//   (returns NULL) instead of sharing an object by name. A mutex whose owner
//   ends while holding it stays owned (no WAIT_ABANDONED).
// - Handle values are multiples of 4 from a counter and never reused.
// - Sleep(INFINITE) sleeps for ever; Sleep(0) yields. Every Sleep is first
//   a tick of the chip model (platform/helvar/helvar_model.h).

#include "platform/control.h"
#include "platform/display/display_internal.h"
#include "platform/internal.h"
#include "platform/win32/win32.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace platform::detail {

namespace {

// Process-wide state is made on first use and never destroyed, so threads
// still running while the process exits never see it torn down.
struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = 0;
};

HandleTable& Handles() {
    static HandleTable* table = new HandleTable;
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    table.next += 4;
    table.objects.emplace(table.next, std::move(object));
    return reinterpret_cast<HANDLE>(table.next);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

int CountHandles(HandleKind kind) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    return static_cast<int>(std::count_if(table.objects.begin(), table.objects.end(),
                                          [kind](const auto& entry) { return entry.second->kind == kind; }));
}

}  // namespace platform::detail

using namespace platform::detail;

// --- Thread ids and information blocks ----------------------------------------------

namespace {

std::atomic<DWORD> nextThreadId{0};
thread_local DWORD currentThreadId = 0;

DWORD NewThreadId() { return nextThreadId.fetch_add(1) + 1; }

struct TebRegistry {
    std::mutex lock;
    std::unordered_set<ThreadInformationBlock*> blocks;
    bool allocated[TLS_MINIMUM_AVAILABLE] = {};
    pthread_key_t exitKey;
};

// Runs when a thread ends, after its C++ thread_local destructors, so those
// can still reach their TLS slots. A block made again from a later destructor
// re-arms the key and is freed in the next round.
void FreeThreadBlock(void* block);

TebRegistry& Tebs() {
    static TebRegistry* registry = [] {
        auto* r = new TebRegistry;
        if (pthread_key_create(&r->exitKey, FreeThreadBlock) != 0) {
            std::fprintf(stderr, "winplat: no thread key for the information blocks\n");
            std::abort();
        }
        return r;
    }();
    return *registry;
}

}  // namespace

// Read on every GL call (win32.h): initial-exec, one load off the thread
// pointer; the few bytes fit the static TLS surplus glibc keeps for
// libraries opened later.
__thread ThreadInformationBlock* WinplatCurrentTeb = nullptr;

namespace {

void FreeThreadBlock(void* block) {
    auto* teb = static_cast<ThreadInformationBlock*>(block);
    TebRegistry& registry = Tebs();
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        registry.blocks.erase(teb);
    }
    if (WinplatCurrentTeb == teb) WinplatCurrentTeb = nullptr;
    std::free(teb);
}

// Out of line, so the look-up that finds a block stays a few instructions.
__attribute__((noinline)) ThreadInformationBlock* MakeThreadBlock() {
    TebRegistry& registry = Tebs();
    auto* teb = static_cast<ThreadInformationBlock*>(std::calloc(1, sizeof(ThreadInformationBlock)));
    if (!teb) {
        std::fprintf(stderr, "winplat: out of memory for a thread information block\n");
        std::abort();
    }
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        registry.blocks.insert(teb);
    }
    pthread_setspecific(registry.exitKey, teb);
    return teb;
}

}  // namespace

PLATFORM_API ThreadInformationBlock* WINAPI WinplatMakeCurrentTeb(void) {
    if (!WinplatCurrentTeb) WinplatCurrentTeb = MakeThreadBlock();
    return WinplatCurrentTeb;
}

PLATFORM_API DWORD WINAPI GetCurrentThreadId(void) {
    if (currentThreadId == 0) currentThreadId = NewThreadId();
    return currentThreadId;
}

PLATFORM_API DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

// --- Thread-local storage ----------------------------------------------------------------

PLATFORM_API DWORD WINAPI TlsAlloc(void) {
    TebRegistry& registry = Tebs();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (DWORD index = 0; index < TLS_MINIMUM_AVAILABLE; ++index) {
        if (registry.allocated[index]) continue;
        registry.allocated[index] = true;
        // A reused index must not show a value left by its previous owner.
        for (ThreadInformationBlock* teb : registry.blocks) teb->TlsSlots[index] = nullptr;
        return index;
    }
    return TLS_OUT_OF_INDEXES;
}

PLATFORM_API BOOL WINAPI TlsFree(DWORD index) {
    TebRegistry& registry = Tebs();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (index >= TLS_MINIMUM_AVAILABLE || !registry.allocated[index]) return FALSE;
    registry.allocated[index] = false;
    return TRUE;
}

PLATFORM_API LPVOID WINAPI TlsGetValue(DWORD index) {
    if (index >= TLS_MINIMUM_AVAILABLE) return nullptr;
    return NtCurrentTeb()->TlsSlots[index];
}

PLATFORM_API BOOL WINAPI TlsSetValue(DWORD index, LPVOID value) {
    if (index >= TLS_MINIMUM_AVAILABLE) return FALSE;
    NtCurrentTeb()->TlsSlots[index] = value;
    return TRUE;
}

// --- Mutexes ------------------------------------------------------------------------------

namespace {

struct MutexObject final : KernelObject {
    MutexObject() : KernelObject(HandleKind::Mutex) {}

    DWORD Wait(DWORD milliseconds) override {
        DWORD self = GetCurrentThreadId();
        std::unique_lock<std::mutex> guard(lock);
        if (owner == self) {
            ++recursion;
            return WAIT_OBJECT_0;
        }
        auto isFree = [this] { return owner == 0; };
        if (milliseconds == INFINITE) {
            released.wait(guard, isFree);
        } else if (!released.wait_for(guard, std::chrono::milliseconds(milliseconds), isFree)) {
            return WAIT_TIMEOUT;
        }
        owner = self;
        recursion = 1;
        return WAIT_OBJECT_0;
    }

    BOOL Release() {
        std::lock_guard<std::mutex> guard(lock);
        if (owner != GetCurrentThreadId()) return FALSE;
        if (--recursion == 0) {
            owner = 0;
            released.notify_one();
        }
        return TRUE;
    }

    std::mutex lock;
    std::condition_variable released;
    DWORD owner = 0;
    DWORD recursion = 0;
};

}  // namespace

PLATFORM_API HANDLE WINAPI CreateMutexA(void* security, BOOL initialOwner, LPCSTR name) {
    (void)security;
    if (name) return nullptr;
    auto mutex = std::make_shared<MutexObject>();
    if (initialOwner) {
        mutex->owner = GetCurrentThreadId();
        mutex->recursion = 1;
    }
    return InsertHandle(std::move(mutex));
}

PLATFORM_API BOOL WINAPI ReleaseMutex(HANDLE mutex) {
    auto object = LookupHandleAs<MutexObject>(mutex, HandleKind::Mutex);
    return object ? object->Release() : FALSE;
}

PLATFORM_API DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    std::shared_ptr<KernelObject> object = LookupHandle(handle);
    return object ? object->Wait(milliseconds) : WAIT_FAILED;
}

PLATFORM_API BOOL WINAPI CloseHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;  // released outside the table lock
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) return FALSE;
    object = std::move(it->second);
    table.objects.erase(it);
    return TRUE;
}

// --- Threads --------------------------------------------------------------------------------

namespace {

struct ThreadObject final : KernelObject {
    ThreadObject() : KernelObject(HandleKind::Thread) {}

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock<std::mutex> guard(lock);
        auto ended = [this] { return done; };
        if (milliseconds == INFINITE) {
            finished.wait(guard, ended);
            return WAIT_OBJECT_0;
        }
        return finished.wait_for(guard, std::chrono::milliseconds(milliseconds), ended) ? WAIT_OBJECT_0
                                                                                        : WAIT_TIMEOUT;
    }

    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD id = 0;
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
};

void* RunThread(void* argument) {
    // The start context owns one reference to the object for the thread's life.
    std::shared_ptr<ThreadObject> thread(std::move(*static_cast<std::shared_ptr<ThreadObject>*>(argument)));
    delete static_cast<std::shared_ptr<ThreadObject>*>(argument);
    currentThreadId = thread->id;

    LoaderThreadAttach();
    DWORD code = thread->start(thread->parameter);
    LoaderThreadDetach();

    {
        std::lock_guard<std::mutex> guard(thread->lock);
        thread->exitCode = code;
        thread->done = true;
    }
    thread->finished.notify_all();
    return nullptr;
}

}  // namespace

PLATFORM_API HANDLE WINAPI CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start,
                                        LPVOID parameter, DWORD flags, LPDWORD threadId) {
    (void)security;
    (void)stackSize;
    (void)flags;
    if (!start) return nullptr;
    auto thread = std::make_shared<ThreadObject>();
    thread->id = NewThreadId();
    thread->start = start;
    thread->parameter = parameter;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* context = new std::shared_ptr<ThreadObject>(thread);
    pthread_t native;
    int failed = pthread_create(&native, &attributes, RunThread, context);
    pthread_attr_destroy(&attributes);
    if (failed) {
        delete context;
        return nullptr;
    }
    if (threadId) *threadId = thread->id;
    return InsertHandle(std::move(thread));
}

PLATFORM_API BOOL WINAPI GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    auto thread = LookupHandleAs<ThreadObject>(handle, HandleKind::Thread);
    if (!thread || !exitCode) return FALSE;
    std::lock_guard<std::mutex> guard(thread->lock);
    *exitCode = thread->exitCode;
    return TRUE;
}

// --- Sleep and window hooks -----------------------------------------------------------------

namespace {

struct KernelHooks {
    std::mutex lock;
    std::function<void(DWORD)> sleepHook;
};

KernelHooks& Hooks() {
    static KernelHooks* hooks = new KernelHooks;
    return *hooks;
}

std::atomic<BOOL> unhookResult{TRUE};
std::atomic<int> unhookCalls{0};

}  // namespace

PLATFORM_API void WINAPI Sleep(DWORD milliseconds) {
    // The chip moves on while the processor waits.
    platform::detail::ChipTick();
    std::function<void(DWORD)> hook;
    {
        KernelHooks& hooks = Hooks();
        std::lock_guard<std::mutex> guard(hooks.lock);
        hook = hooks.sleepHook;
    }
    if (hook) hook(milliseconds);
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

PLATFORM_API BOOL WINAPI UnhookWindowsHookEx(HHOOK hook) {
    (void)hook;
    unhookCalls.fetch_add(1);
    return unhookResult.load();
}

// --- Control --------------------------------------------------------------------------------

namespace platform {

void SetSleepHook(std::function<void(DWORD)> hook) {
    KernelHooks& hooks = Hooks();
    std::lock_guard<std::mutex> guard(hooks.lock);
    hooks.sleepHook = std::move(hook);
}

void SetUnhookResult(BOOL result) { unhookResult.store(result); }

int UnhookCallCount() { return unhookCalls.load(); }

int LiveMutexCount() { return CountHandles(HandleKind::Mutex); }

int OwnedMutexCount() {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    int owned = 0;
    for (const auto& entry : table.objects) {
        if (entry.second->kind != HandleKind::Mutex) continue;
        auto* mutex = static_cast<MutexObject*>(entry.second.get());
        std::lock_guard<std::mutex> inner(mutex->lock);
        owned += mutex->owner != 0 ? 1 : 0;
    }
    return owned;
}

int AllocatedTlsIndexCount() {
    TebRegistry& registry = Tebs();
    std::lock_guard<std::mutex> guard(registry.lock);
    return static_cast<int>(std::count(std::begin(registry.allocated), std::end(registry.allocated), true));
}

}  // namespace platform
