// Process handles: enough to ask whether another process still runs.
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

#include "platform/internal.h"
#include "platform/win32/win32.h"

namespace platform::detail {
namespace {

// A process that has ended but is not yet reaped no longer runs.
bool Running(pid_t pid) {
    // kill reads 0 and negative ids as process groups, so they are refused first.
    if (pid <= 0) return false;
    // Signal 0 probes without sending anything. EPERM still proves that the process exists.
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    int id = 0;
    char name[256] = {0};
    char state = '?';
    // For "1234 (sh) S" this returns 3 with state S; a zombie gives Z. The width 255 leaves room
    // for the zero.
    const int read = std::fscanf(f, "%d (%255[^)]) %c", &id, name, &state);
    std::fclose(f);
    return read == 3 && state != 'Z' && state != 'X';
}

// Holds just the id, so each question asks Running afresh.
struct ProcessObject : KernelObject {
    explicit ProcessObject(pid_t p) : KernelObject(HandleKind::Process), pid(p) {}
    DWORD Wait(DWORD milliseconds) override {
        // Counts one-millisecond sleeps, not measured time. With 2 it checks three times and
        // sleeps twice; with 0 it checks once.
        for (DWORD waited = 0;; ++waited) {
            if (!Running(pid)) return WAIT_OBJECT_0;
            if (milliseconds != INFINITE && waited >= milliseconds) return WAIT_TIMEOUT;
            Sleep(1);
        }
    }
    const pid_t pid;
};

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

PLATFORM_API HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD processId) {
    // Ids above 0x7FFFFFFF turn negative here and Running refuses them.
    const pid_t pid = static_cast<pid_t>(processId);
    if (!Running(pid)) return nullptr;
    return InsertHandle(std::make_shared<ProcessObject>(pid));
}

PLATFORM_API BOOL WINAPI GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
    auto process = LookupHandleAs<ProcessObject>(handle, HandleKind::Process);
    if (!process || !exitCode) return FALSE;
    *exitCode = Running(process->pid) ? STILL_ACTIVE : 0;
    return TRUE;
}
